// KWSClipboard: data leaving and entering a program, through the desktop's clipboard or a drag.
// One interface for both: the clipboard of the window-system service works on the desktop's
// clipboard; a drag clipboard (KWSWindowFactory::CreateDragClipboard, or the one a drop event
// carries) works on the data of one drag.
//
// Objects exchanged, by format: text and rich text (RTF) a KOSString, a file list a KOSList of
// path strings, a registered format (KWSWindowFactory::RegisterClipboardFormat) a KOSData of the
// raw bytes. Every `out` receives one reference for the caller.
#pragma once

#include <cstdint>

#include "kos/KOSInterface.h"

class KWSWindow;

KOS_DEFINE_ID(IID_KWSClipboard, "{A9D32151-2AC9-41EC-9ECF-9071AAD92B7F}");

// KWS_CLIPBOARD_FORMAT.
enum : uint32_t {
    KWS_CLIPBOARD_TEXT = 0,
    KWS_CLIPBOARD_RICH_TEXT = 1,
    KWS_CLIPBOARD_BITMAP = 2,
    KWS_CLIPBOARD_METAFILE = 3,
    KWS_CLIPBOARD_FILE_LIST = 4,
    // OR the registered format number.
    KWS_CLIPBOARD_REGISTERED = 0xFFFF0000,
};

class KWSClipboard : public KOSInterface {
public:
    // 0 for the desktop's clipboard, 1 for a drag clipboard.
    virtual uint32_t IsDragClipboard() = 0;
    virtual bool IsFormatAvailable(uint32_t format) = 0;
    // The format's data as a new object; false (out unchanged) when absent or unreadable. Rich
    // text holding pictures, objects, drawings, shapes or table rows is not read.
    virtual bool GetData(uint32_t format, KOSInterface** out) = 0;
    // Empties the clipboard and makes `window` (may be null) its owner, the window asked to
    // render delayed formats. A drag clipboard: removes every format when writable.
    virtual bool ClearForWindow(KWSWindow* window) = 0;
    virtual bool Clear() = 0;
    // Puts the object's data in the format; a null object announces the format for delayed
    // rendering by `window` (a render event when somebody reads it). Unknown formats and the
    // metafile format on operating-system family 1 are refused.
    virtual bool SetDataForWindow(uint32_t format, KOSInterface* object, KWSWindow* window) = 0;
    virtual bool SetData(uint32_t format, KOSInterface* object) = 0;
    // Renders every delayed format of the clipboard that `window` owns; false when it does not
    // own it, and always for a drag clipboard.
    virtual bool RenderAllFormats(KWSWindow* window) = 0;
};
