// The clipboard and the global memory blocks its data travel in.
//
// One clipboard per process, open for one thread at a time. With the headless backend it is
// in-process only. With the X11 backend it is the CLIPBOARD selection: emptying the clipboard
// makes this process the selection owner, other programs' requests are answered from the
// formats set here (delayed ones rendered on request), and while another program owns the
// selection reads convert its data. Formats travel as these selection targets:
//
// | format | target(s) | conversion |
// |---|---|---|
// | CF_UNICODETEXT | UTF8_STRING, text/plain;charset=utf-8 | UTF-16 with CR LF <-> UTF-8 with LF |
// | "Rich Text Format" | text/rtf | the bytes as they are |
// | CF_BITMAP | image/png | 32-bit pixels, alpha kept |
// | CF_ENHMETAFILE | image/emf | the EMF bytes |
// | CF_HDROP | text/uri-list | DROPFILES with UTF-16 paths <-> file:// lines |
// | any other registered format | application/x-kavra-format;name=<its name> | the bytes as they are |
#pragma once

#include <cstddef>
#include <cstdint>

#include "kpl/export.h"
#include "kpl/types.h"
#include "kpl/window.h"

namespace kpl {

// ---- Global memory ------------------------------------------------------------------------------

struct GlobalBlock;
// A global memory block (GlobalAlloc). Movable and fixed blocks behave alike here: the address
// GlobalLock answers stays valid until the block is freed.
using HGLOBAL = GlobalBlock*;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// GlobalAlloc: a block of `bytes` (zeroed with GMEM_ZEROINIT). Null with ERROR_NOT_ENOUGH_MEMORY
// when it cannot be had. Notes: flags other than the four above fail (assert in debug builds).
KPL_API HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// GlobalLock / GlobalUnlock: the block's bytes (null for a stale handle); the lock count is kept
// but never moves the block.
KPL_API void* GlobalLock(HGLOBAL block);
KPL_API bool GlobalUnlock(HGLOBAL block);
// GlobalSize: the size asked for; 0 for a stale handle.
KPL_API size_t GlobalSize(HGLOBAL block);
// GlobalFree: null when freed, else the handle (a stale one, ERROR_INVALID_HANDLE).
KPL_API HGLOBAL GlobalFree(HGLOBAL block);

// ---- Clipboard ----------------------------------------------------------------------------------

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_METAFILEPICT = 3;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_ENHMETAFILE = 14;
inline constexpr UINT CF_HDROP = 15;

inline constexpr UINT WM_RENDERFORMAT = 0x0305;
inline constexpr UINT WM_RENDERALLFORMATS = 0x0306;
inline constexpr UINT WM_DESTROYCLIPBOARD = 0x0307;

inline constexpr uint32_t ERROR_CLIPBOARD_NOT_OPEN = 1418;

// The header of a CF_HDROP block; the file names follow at pFiles, each terminated, the list
// ended by one more terminator. UTF-16 names when fWide, else narrow (UTF-8 here) names.
#pragma pack(push, 1)
struct DROPFILES {
    DWORD pFiles;
    POINT pt;
    BOOL fNC;
    BOOL fWide;
};
#pragma pack(pop)
static_assert(sizeof(DROPFILES) == 20);

// OpenClipboard: opens the clipboard for the calling thread, `owner` (may be null) being the
// window that EmptyClipboard makes the owner. False (ERROR_ACCESS_DENIED) while another thread
// has it open. Notes: the lock is per process; other programs are not locked out.
KPL_API bool OpenClipboard(HWND owner);
// CloseClipboard: false (ERROR_CLIPBOARD_NOT_OPEN) when the calling thread has not opened it.
KPL_API bool CloseClipboard();
// EmptyClipboard: frees every format's data, sends WM_DESTROYCLIPBOARD to the previous owner
// and makes the opening window the owner (with X11, this process owns the selection).
KPL_API bool EmptyClipboard();
// SetClipboardData: puts `data` (an HGLOBAL; an HBITMAP for CF_BITMAP; an HENHMETAFILE for
// CF_ENHMETAFILE) on the clipboard, which owns it from then on, replacing the format's previous
// data. Null data announces the format for delayed rendering: the owner gets WM_RENDERFORMAT
// when the format is read and answers with SetClipboardData without opening the clipboard.
// Returns `data` (for null data a non-null marker) or null on failure.
// Notes: there are no Windows metafile handles here, so CF_METAFILEPICT and the narrow CF_TEXT
// are neither kept nor synthesised (ERROR_NOT_SUPPORTED, assert in debug builds): metafiles
// travel as CF_ENHMETAFILE, text as CF_UNICODETEXT.
KPL_API void* SetClipboardData(UINT format, void* data);
// GetClipboardData: the format's data, owned by the clipboard (valid until it is emptied or
// closed by the thread that opened it); delayed formats are rendered first. Null when absent or
// when the clipboard is not open (ERROR_CLIPBOARD_NOT_OPEN). Data of another program are
// converted into handles that the clipboard keeps until it is closed.
KPL_API void* GetClipboardData(UINT format);
// IsClipboardFormatAvailable: no need to open the clipboard.
KPL_API bool IsClipboardFormatAvailable(UINT format);
// RegisterClipboardFormatW: a format in 0xC000..0xFFFF, the same for the same name (compared
// without case) in every process of the user. "Rich Text Format" is the RTF format.
KPL_API UINT RegisterClipboardFormatW(const char16_t* name);
// GetClipboardFormatNameW: the name of a registered format, cut to size - 1 units; 0 when none.
KPL_API int GetClipboardFormatNameW(UINT format, char16_t* buffer, int size);
// GetClipboardOwner: the window that emptied the clipboard last in this process; null when
// another program owns the selection.
KPL_API HWND GetClipboardOwner();
// CountClipboardFormats / EnumClipboardFormats: the formats on the clipboard (set here, or
// offered by the selection's owner), in the order they were set. EnumClipboardFormats(0) gives
// the first, then each call the one after the format given; 0 at the end. The clipboard must be
// open for EnumClipboardFormats.
KPL_API int CountClipboardFormats();
KPL_API UINT EnumClipboardFormats(UINT format);
// HandOverClipboard (not in Windows, where the system keeps the data of a program that ends):
// the X server drops a selection with the program that owns it, so the data this process put on
// the clipboard are handed to a running clipboard manager, which copies every target it is
// offered (ICCCM SAVE_TARGETS) and then serves them itself. Formats set for delayed rendering
// must be rendered before (the calling thread waits here). Waits up to `waitMs` for the manager.
// False when this process does not own the clipboard, no manager runs, or it did not take the
// data in time; always false headless.
KPL_API bool HandOverClipboard(DWORD waitMs = 5000);

} // namespace kpl
