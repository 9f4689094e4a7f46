#include "KWSClipboardImpl.h"

#include <vector>

#include "KWSClipboardBlocks.h"
#include "KWSModuleHelpers.h"
#include "KWSModuleState.h"
#include "KWSWindowCoreImpl.h"
#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kos/KOSCollections.h"
#include "kos/KOSString.h"
#include "kos/KOSSystem.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/dragdrop.h"
#include "kpl/metafile.h"

using namespace kpl;

namespace {

HWND HandleOf(KWSWindow* window)
{
    KWSWindowCoreImpl* core = window != nullptr ? KWSWindowCoreImpl::FromWindow(window) : nullptr;
    return core != nullptr ? core->GetHandle() : nullptr;
}

template <class T>
T* As(KOSInterface* object, const GUID& id)
{
    void* out = nullptr;
    if (object == nullptr || !object->QueryInterface(&id, &out)) return nullptr;
    static_cast<KOSInterface*>(out)->Release(); // borrowed: the caller's object keeps it alive
    return static_cast<T*>(out);
}

} // namespace

// ---- Conversions ---------------------------------------------------------------------------------

UINT KWSNativeClipboardFormat(uint32_t format)
{
    switch (format) {
    case KWS_CLIPBOARD_TEXT: return CF_UNICODETEXT;
    case KWS_CLIPBOARD_RICH_TEXT: return KWSRichTextFormat();
    case KWS_CLIPBOARD_BITMAP: return CF_BITMAP;
    case KWS_CLIPBOARD_METAFILE: return CF_ENHMETAFILE;
    case KWS_CLIPBOARD_FILE_LIST: return CF_HDROP;
    default: break;
    }
    if ((format & 0xFFFF0000u) == KWS_CLIPBOARD_REGISTERED && (format & 0xFFFF) >= 0xC000) return format & 0xFFFF;
    return 0;
}

uint32_t KWSClipboardFormatId(UINT native)
{
    switch (native) {
    case CF_UNICODETEXT: return KWS_CLIPBOARD_TEXT;
    case CF_BITMAP: return KWS_CLIPBOARD_BITMAP;
    case CF_ENHMETAFILE: return KWS_CLIPBOARD_METAFILE;
    case CF_HDROP: return KWS_CLIPBOARD_FILE_LIST;
    default: break;
    }
    if (native == KWSRichTextFormat()) return KWS_CLIPBOARD_RICH_TEXT;
    return KWS_CLIPBOARD_REGISTERED | native;
}

bool KWSClipboardBlockFromObject(uint32_t format, KOSInterface* object, HGLOBAL* block)
{
    *block = nullptr;
    if (KWSNativeClipboardFormat(format) == 0) return false;
    if (object == nullptr) return true;
    switch (format) {
    case KWS_CLIPBOARD_TEXT:
    case KWS_CLIPBOARD_RICH_TEXT: {
        auto* text = As<KOSString>(object, IID_KOSString);
        if (text == nullptr) return false;
        const char16_t* buffer = text->GetBuffer();
        const std::u16string_view view(buffer != nullptr ? buffer : u"", text->GetLength());
        *block = format == KWS_CLIPBOARD_TEXT ? KWSGlobalFromText(view) : KWSGlobalFromNarrowText(view);
        break;
    }
    case KWS_CLIPBOARD_FILE_LIST: {
        auto* list = As<KOSCollection>(object, IID_KOSList);
        if (list == nullptr) return false;
        std::vector<std::u16string> paths;
        KDKPtr<KOSEnumeration> items;
        if (!list->GetEnumeration(&items)) return false;
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            items->GetNextElement(&item);
            auto* path = As<KOSString>(item, IID_KOSString);
            if (path == nullptr) return false;
            paths.emplace_back(path->GetBuffer() != nullptr ? path->GetBuffer() : u"", path->GetLength());
        }
        *block = KWSGlobalFromFileList(paths);
        break;
    }
    default: {
        auto* data = As<KOSData>(object, IID_KOSData);
        if (data == nullptr) return false;
        *block = KWSGlobalFromData(data);
        break;
    }
    }
    return *block != nullptr;
}

bool KWSClipboardObjectFromBlock(uint32_t format, HGLOBAL block, KOSInterface** out)
{
    if (block == nullptr || !KDKObjectFactory.IsValid()) return false;
    switch (format) {
    case KWS_CLIPBOARD_TEXT:
    case KWS_CLIPBOARD_RICH_TEXT: {
        std::u16string text;
        if (format == KWS_CLIPBOARD_TEXT) text = KWSTextFromGlobal(block);
        else if (!KWSScanRtfControlWords(block, &text)) return false;
        KOSString* string = nullptr;
        if (!KDKObjectFactory->CreateString(text.c_str(), &string)) return false;
        *out = string;
        return true;
    }
    case KWS_CLIPBOARD_FILE_LIST: {
        KOSList* list = nullptr;
        if (!KDKObjectFactory->CreateList(&list)) return false;
        for (const std::u16string& path : KWSFileListFromGlobal(block)) {
            KDKPtr<KOSString> item;
            if (KDKObjectFactory->CreateString(path.c_str(), &item)) list->AddTail(item.Get());
        }
        *out = list;
        return true;
    }
    default: {
        KOSData* data = nullptr;
        if (!KWSDataFromGlobal(block, &data)) return false;
        *out = data;
        return true;
    }
    }
}

bool KWSClipboardHandleFromObject(uint32_t format, KOSInterface* object, void** handle)
{
    *handle = nullptr;
    if (format == KWS_CLIPBOARD_METAFILE && KDKSystem.IsValid() && KDKSystem->GetOSFamily() == KOS_OS_FAMILY_9X)
        return false;
    if (format != KWS_CLIPBOARD_BITMAP && format != KWS_CLIPBOARD_METAFILE) {
        HGLOBAL block = nullptr;
        const bool made = KWSClipboardBlockFromObject(format, object, &block);
        *handle = block;
        return made;
    }
    if (object == nullptr) return true;
    if (format == KWS_CLIPBOARD_BITMAP) {
        auto* image = As<KGSImage>(object, IID_KGSImage);
        *handle = image != nullptr ? KDKCreateBitmapFromImage(image) : nullptr;
    } else {
        auto* image = As<KGSVectorImage>(object, IID_KGSVectorImage);
        HENHMETAFILE metafile = nullptr;
        if (image != nullptr) image->GetMetafile(&metafile);
        *handle = metafile;
    }
    return *handle != nullptr;
}

bool KWSClipboardObjectFromHandle(uint32_t format, void* handle, KOSInterface** out)
{
    if (handle == nullptr) return false;
    if (format == KWS_CLIPBOARD_BITMAP) {
        KOSInterface* image = KDKCreateImageFromBitmap(static_cast<HBITMAP>(handle));
        if (image == nullptr) return false;
        *out = image;
        return true;
    }
    if (format == KWS_CLIPBOARD_METAFILE) {
        KGSGraphicsFactory* factory = KWSGraphicsFactory();
        auto metafile = static_cast<HENHMETAFILE>(handle);
        KGSVectorImage* image = nullptr;
        if (factory == nullptr || !factory->CreateVectorImage(&metafile, &image)) return false;
        *out = image;
        return true;
    }
    return KWSClipboardObjectFromBlock(format, static_cast<HGLOBAL>(handle), out);
}

void KWSRaiseRenderEvent(KWSWindow* window, KWSClipboard* clipboard, uint32_t format)
{
    KWSWindowCoreImpl* core = window != nullptr ? KWSWindowCoreImpl::FromWindow(window) : nullptr;
    if (core == nullptr || core->GetCaster() == nullptr || !KDKEventFactory.IsValid()) return;
    KWS_RENDER_EVENT_DATA record{};
    record.size = sizeof(record);
    record.code = KWSWindowEventCode(KWS_FAMILY_RENDER, 0);
    record.context = nullptr;
    record.accessor = KOSEventAccessor;
    record.window = window;
    record.windowAccessor = KOSEventAccessor;
    record.data = clipboard;
    record.dataAccessor = KOSEventAccessor;
    record.format = format;
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) core->GetCaster()->Cast(event.Get());
}

void KWSClipboardRenderFormat(KWSWindow* window, UINT native)
{
    KDKPtr<KWSClipboard> clipboard;
    clipboard.Attach(new KWSClipboardImpl(false));
    KWSRaiseRenderEvent(window, clipboard.Get(), KWSClipboardFormatId(native));
}

// ---- KWSClipboardImpl ----------------------------------------------------------------------------

KWSClipboardImpl::KWSClipboardImpl(bool opensItself) : m_opensItself(opensItself) {}

uint32_t KWSClipboardImpl::AddRef() { return ++m_refCount; }

uint32_t KWSClipboardImpl::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KWSClipboardImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSClipboard || *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KWSClipboard*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KWSClipboardImpl::IsFormatAvailable(uint32_t format)
{
    const UINT native = KWSNativeClipboardFormat(format);
    return native != 0 && IsClipboardFormatAvailable(native);
}

bool KWSClipboardImpl::GetData(uint32_t format, KOSInterface** out)
{
    const UINT native = KWSNativeClipboardFormat(format);
    std::lock_guard lock(m_lock);
    if (native == 0 || !m_opensItself || !OpenClipboard(nullptr)) return false;
    KOSInterface* object = nullptr;
    // The clipboard keeps its data: the object is made from them, never takes them.
    const bool read = KWSClipboardObjectFromHandle(format, GetClipboardData(native), &object);
    CloseClipboard();
    if (read) *out = object;
    return read;
}

bool KWSClipboardImpl::ClearForWindow(KWSWindow* window)
{
    std::lock_guard lock(m_lock);
    if (!m_opensItself || !OpenClipboard(HandleOf(window))) return false;
    const bool emptied = EmptyClipboard();
    CloseClipboard();
    return emptied;
}

bool KWSClipboardImpl::SetDataForWindow(uint32_t format, KOSInterface* object, KWSWindow* window)
{
    const UINT native = KWSNativeClipboardFormat(format);
    if (native == 0) return false;
    // Refused formats and objects of the wrong kind leave the clipboard untouched.
    void* handle = nullptr;
    if (!KWSClipboardHandleFromObject(format, object, &handle)) return false;
    std::lock_guard lock(m_lock);
    bool set = false;
    if (!m_opensItself || OpenClipboard(HandleOf(window))) {
        // A null handle announces the format for delayed rendering.
        set = SetClipboardData(native, handle) != nullptr;
        if (m_opensItself) CloseClipboard();
    }
    if (!set && handle != nullptr) {
        STGMEDIUM medium{MediumOfFormat(native), handle}; // the clipboard did not take it
        ReleaseStgMedium(&medium);
    }
    return set;
}

bool KWSClipboardImpl::RenderAllFormats(KWSWindow* window)
{
    const HWND hwnd = HandleOf(window);
    {
        std::lock_guard lock(m_lock);
        if (hwnd == nullptr || GetClipboardOwner() != hwnd || !OpenClipboard(hwnd)) return false;
        std::vector<UINT> formats;
        for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) formats.push_back(f);
        EmptyClipboard();
        // Each format is rendered by the window's listeners into a clipboard that does not open the
        // desktop's clipboard itself, as for a render request.
        for (UINT f : formats) KWSClipboardRenderFormat(window, f);
        CloseClipboard();
    }
    // The desktop keeps them only through a clipboard manager when this process ends (none
    // running: they end with it).
    HandOverClipboard();
    return true;
}
