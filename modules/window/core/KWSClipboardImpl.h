// KWSClipboardImpl: the clipboard over the desktop's clipboard (kpl/clipboard.h), and the
// conversions between the objects callers exchange and the clipboard's blocks that the drag
// clipboard shares.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kos/KOSEvent.h"
#include "kpl/clipboard.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindow.h"

class KWSClipboardImpl final : public KWSClipboard {
public:
    // opensItself: the window-system service's clipboard, which opens and closes the desktop's
    // clipboard around each operation; false for the one handed to a window while it renders a
    // format (the clipboard is open then).
    explicit KWSClipboardImpl(bool opensItself);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    uint32_t IsDragClipboard() override { return 0; }
    bool IsFormatAvailable(uint32_t format) override;
    bool GetData(uint32_t format, KOSInterface** out) override;
    bool ClearForWindow(KWSWindow* window) override;
    bool Clear() override { return ClearForWindow(nullptr); }
    bool SetDataForWindow(uint32_t format, KOSInterface* object, KWSWindow* window) override;
    bool SetData(uint32_t format, KOSInterface* object) override { return SetDataForWindow(format, object, nullptr); }
    bool RenderAllFormats(KWSWindow* window) override;

private:
    ~KWSClipboardImpl() = default;
    std::atomic<uint32_t> m_refCount{1};
    std::recursive_mutex m_lock;
    const bool m_opensItself;
};

// The desktop clipboard's format of a format id (the metafile is CF_ENHMETAFILE); 0 for ids the
// table does not know.
kpl::UINT KWSNativeClipboardFormat(uint32_t format);
// The format id of a desktop clipboard format.
uint32_t KWSClipboardFormatId(kpl::UINT native);
// The block of an object in a format (null object: null block); false when the object is not
// of the format's kind or the format is refused.
bool KWSClipboardBlockFromObject(uint32_t format, KOSInterface* object, kpl::HGLOBAL* block);
// A new object from a block of the format; false when nothing can be read from it.
bool KWSClipboardObjectFromBlock(uint32_t format, kpl::HGLOBAL block, KOSInterface** out);
// The clipboard handle of an object in a format: a bitmap image becomes an HBITMAP, a vector
// image an HENHMETAFILE (refused on the 9x family), other formats a block. A null object gives
// a null handle. The caller owns the handle (ReleaseStgMedium with the format's medium).
bool KWSClipboardHandleFromObject(uint32_t format, KOSInterface* object, void** handle);
// A new object from a handle of the format; the caller keeps the handle.
bool KWSClipboardObjectFromHandle(uint32_t format, void* handle, KOSInterface** out);

// Casts the render event (format id, the clipboard to write into) on the window's caster.
void KWSRaiseRenderEvent(KWSWindow* window, KWSClipboard* clipboard, uint32_t format);
// The window procedure's answer to WM_RENDERFORMAT: a clipboard that does not open itself is
// handed to the window's listeners with the format's id.
void KWSClipboardRenderFormat(KWSWindow* window, kpl::UINT native);
