#include "KWSClipboardDrop.h"

#include <algorithm>
#include <cstdio>

#include "KWSClipboardBlocks.h"
#include "KWSClipboardImpl.h"
#include "kdk/KDKPtr.h"
#include "kpl/text.h"

using namespace kpl;

// ---- KWSDataObjectImpl ---------------------------------------------------------------------------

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

void KWSDataObjectImpl::SetData(UINT format, HGLOBAL block)
{
    HGLOBAL copy = block != nullptr ? KWSCopyGlobal(block) : nullptr;
    std::lock_guard lock(m_lock);
    for (Entry& e : m_entries) {
        if (e.format != format) continue;
        if (e.block != nullptr) GlobalFree(e.block);
        e.block = copy;
        return;
    }
    m_entries.push_back(Entry{format, copy});
}

void KWSDataObjectImpl::RemoveData(UINT format)
{
    std::lock_guard lock(m_lock);
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.format == format; });
    if (it == m_entries.end()) return;
    if (it->block != nullptr) GlobalFree(it->block);
    m_entries.erase(it);
}

void KWSDataObjectImpl::RemoveAll()
{
    std::lock_guard lock(m_lock);
    for (const Entry& e : m_entries)
        if (e.block != nullptr) GlobalFree(e.block);
    m_entries.clear();
}

HGLOBAL KWSDataObjectImpl::GetData(UINT format)
{
    std::lock_guard lock(m_lock);
    auto find = [&]() -> HGLOBAL {
        for (const Entry& e : m_entries)
            if (e.format == format && e.block != nullptr) return KWSCopyGlobal(e.block);
        return nullptr;
    };
    if (HGLOBAL found = find()) return found;
    if (m_renderWindow == nullptr) return nullptr;
    // The render window writes the format into a writable clipboard over this data.
    KDKPtr<KWSClipboard> clipboard;
    clipboard.Attach(new KWSDropClipboardImpl(this, true));
    KDKPtr<KWSWindow> window(m_renderWindow);
    KWSRaiseRenderEvent(window.Get(), clipboard.Get(), KWSClipboardFormatId(format));
    return find();
}

bool KWSDataObjectImpl::QueryGetData(UINT format)
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.format == format; });
}

std::vector<UINT> KWSDataObjectImpl::EnumFormats()
{
    std::lock_guard lock(m_lock);
    std::vector<UINT> formats;
    for (const Entry& e : m_entries) formats.push_back(e.format);
    return formats;
}

void KWSDataObjectImpl::SetRenderWindow(KWSWindow* window)
{
    std::lock_guard lock(m_lock);
    if (window != nullptr) window->AddRef();
    if (m_renderWindow != nullptr) m_renderWindow->Release();
    m_renderWindow = window;
}

// ---- KWSDropClipboardImpl ------------------------------------------------------------------------

KWSDropClipboardImpl::KWSDropClipboardImpl(KWSDataObjectImpl* data, bool writable) : m_data(data), m_writable(writable)
{
    m_data->AddRef();
}

KWSDropClipboardImpl::~KWSDropClipboardImpl() { m_data->Release(); }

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
    return native != 0 && m_data->QueryGetData(native);
}

bool KWSDropClipboardImpl::GetData(uint32_t format, KOSInterface** out)
{
    if (!IsFormatAvailable(format)) return false;
    HGLOBAL block = m_data->GetData(KWSNativeClipboardFormat(format));
    if (block == nullptr) return false;
    KOSInterface* object = nullptr;
    const bool read = KWSClipboardObjectFromBlock(format, block, &object);
    GlobalFree(block);
    if (read) *out = object;
    return read;
}

bool KWSDropClipboardImpl::ClearForWindow(KWSWindow*)
{
    if (!m_writable) return false;
    m_data->RemoveAll();
    return true;
}

bool KWSDropClipboardImpl::SetDataForWindow(uint32_t format, KOSInterface* object, KWSWindow* window)
{
    if (!m_writable) return false;
    const UINT native = KWSNativeClipboardFormat(format);
    HGLOBAL block = nullptr;
    if (native == 0 || !KWSClipboardBlockFromObject(format, object, &block)) return false;
    if (window != nullptr) m_data->SetRenderWindow(window);
    m_data->SetData(native, block); // the data keep their own copy
    if (block != nullptr) GlobalFree(block);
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
