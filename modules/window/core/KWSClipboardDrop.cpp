#include "KWSClipboardDrop.h"

#include <algorithm>
#include <cstdio>

#include "KWSClipboardBlocks.h"
#include "KWSClipboardImpl.h"
#include "kdk/KDKPtr.h"
#include "kpl/text.h"

using namespace kpl;

// ---- KWSDataObjectImpl ---------------------------------------------------------------------------

namespace {

void FreeHandle(UINT format, void* handle)
{
    STGMEDIUM medium{MediumOfFormat(format), handle};
    ReleaseStgMedium(&medium);
}

} // namespace

KWSDataObjectImpl::~KWSDataObjectImpl()
{
    RemoveAll();
    SetRenderWindow(nullptr);
}

uint32_t KWSDataObjectImpl::AddRef() { return ++m_refCount; }

uint32_t KWSDataObjectImpl::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

std::shared_ptr<DragData> KWSDataObjectImpl::Share()
{
    AddRef();
    return std::shared_ptr<DragData>(this, [](DragData* data) { static_cast<KWSDataObjectImpl*>(data)->Release(); });
}

void KWSDataObjectImpl::SetData(UINT format, void* handle)
{
    void* copy = handle != nullptr ? OleDuplicateData(handle, format, GMEM_MOVEABLE | GMEM_ZEROINIT) : nullptr;
    std::lock_guard lock(m_lock);
    for (Entry& e : m_entries) {
        if (e.format != format) continue;
        if (e.handle != nullptr) FreeHandle(format, e.handle);
        e.handle = copy;
        return;
    }
    m_entries.push_back(Entry{format, copy});
}

void KWSDataObjectImpl::RemoveData(UINT format)
{
    std::lock_guard lock(m_lock);
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.format == format; });
    if (it == m_entries.end()) return;
    if (it->handle != nullptr) FreeHandle(format, it->handle);
    m_entries.erase(it);
}

void KWSDataObjectImpl::RemoveAll()
{
    std::lock_guard lock(m_lock);
    for (const Entry& e : m_entries)
        if (e.handle != nullptr) FreeHandle(e.format, e.handle);
    m_entries.clear();
}

void* KWSDataObjectImpl::GetHandle(UINT format)
{
    std::lock_guard lock(m_lock);
    auto find = [&]() -> void* {
        for (const Entry& e : m_entries)
            if (e.format == format && e.handle != nullptr)
                return OleDuplicateData(e.handle, format, GMEM_MOVEABLE | GMEM_ZEROINIT);
        return nullptr;
    };
    if (void* found = find()) return found;
    if (m_renderWindow == nullptr) return nullptr;
    // The render window writes the format into a writable clipboard over this data.
    KDKPtr<KWSClipboard> clipboard;
    clipboard.Attach(new KWSDropClipboardImpl(this, true));
    KDKPtr<KWSWindow> window(m_renderWindow);
    KWSRaiseRenderEvent(window.Get(), clipboard.Get(), KWSClipboardFormatId(format));
    return find();
}

std::vector<UINT> KWSDataObjectImpl::Formats()
{
    std::lock_guard lock(m_lock);
    std::vector<UINT> formats;
    for (const Entry& e : m_entries) formats.push_back(e.format);
    return formats;
}

HRESULT KWSDataObjectImpl::QueryGetData(UINT format)
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.format == format; })
               ? S_OK
               : S_FALSE;
}

HRESULT KWSDataObjectImpl::GetData(UINT format, STGMEDIUM* out)
{
    void* handle = GetHandle(format);
    if (handle == nullptr) return DV_E_FORMATETC;
    *out = STGMEDIUM{MediumOfFormat(format), handle};
    return S_OK;
}

void KWSDataObjectImpl::SetRenderWindow(KWSWindow* window)
{
    std::lock_guard lock(m_lock);
    if (window != nullptr) window->AddRef();
    if (m_renderWindow != nullptr) m_renderWindow->Release();
    m_renderWindow = window;
}

// ---- KWSDropClipboardImpl ------------------------------------------------------------------------

KWSDropClipboardImpl::KWSDropClipboardImpl(KWSDataObjectImpl* data, bool writable)
    : m_source(data->Share()), m_data(data), m_writable(writable)
{
}

KWSDropClipboardImpl::KWSDropClipboardImpl(std::shared_ptr<DragData> data)
    : m_source(std::move(data)), m_data(dynamic_cast<KWSDataObjectImpl*>(m_source.get())), m_writable(false)
{
}

KWSDropClipboardImpl::~KWSDropClipboardImpl() = default;

uint32_t KWSDropClipboardImpl::AddRef() { return ++m_refCount; }

uint32_t KWSDropClipboardImpl::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KWSDropClipboardImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSClipboard || *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KWSClipboard*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KWSDropClipboardImpl::IsFormatAvailable(uint32_t format)
{
    const UINT native = KWSNativeClipboardFormat(format);
    return native != 0 && m_source != nullptr && m_source->QueryGetData(native) == S_OK;
}

bool KWSDropClipboardImpl::GetData(uint32_t format, KOSInterface** out)
{
    if (!IsFormatAvailable(format)) return false;
    const UINT native = KWSNativeClipboardFormat(format);
    STGMEDIUM medium{};
    if (m_source->GetData(native, &medium) != S_OK) return false;
    KOSInterface* object = nullptr;
    // Data of another program may come in another medium than the format's: not read.
    const bool read = medium.tymed == MediumOfFormat(native) &&
                      KWSClipboardObjectFromHandle(format, medium.handle, &object);
    ReleaseStgMedium(&medium);
    if (read) *out = object;
    return read;
}

bool KWSDropClipboardImpl::ClearForWindow(KWSWindow*)
{
    if (!m_writable || m_data == nullptr) return false;
    m_data->RemoveAll();
    return true;
}

bool KWSDropClipboardImpl::SetDataForWindow(uint32_t format, KOSInterface* object, KWSWindow* window)
{
    if (!m_writable || m_data == nullptr) return false;
    const UINT native = KWSNativeClipboardFormat(format);
    void* handle = nullptr;
    if (native == 0 || !KWSClipboardHandleFromObject(format, object, &handle)) return false;
    if (window != nullptr) m_data->SetRenderWindow(window);
    m_data->SetData(native, handle); // the data keep their own copy
    if (handle != nullptr) FreeHandle(native, handle);
    return true;
}

bool KWSCreateDragClipboard(KWSClipboard** out)
{
    auto* data = new KWSDataObjectImpl;
    *out = new KWSDropClipboardImpl(data, true);
    data->Release();
    return true;
}

uint32_t KWSRegisterClipboardFormat(const GUID* format)
{
    char name[256];
    std::snprintf(name, sizeof(name),
                  "{ 0x%08x, 0x%04x, 0x%04x, { 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x } }",
                  format->Data1, format->Data2, format->Data3, format->Data4[0], format->Data4[1], format->Data4[2],
                  format->Data4[3], format->Data4[4], format->Data4[5], format->Data4[6], format->Data4[7]);
    const std::u16string wide = FromUtf8(name);
    return KWS_CLIPBOARD_REGISTERED | RegisterClipboardFormatW(wide.c_str());
}
