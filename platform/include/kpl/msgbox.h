// The message box: a modal dialog of the dialog class "#32770" with the message, an icon and
// one of four button sets, drawn by the platform.
#pragma once

#include <functional>
#include <string>

#include "kpl/export.h"
#include "kpl/types.h"
#include "kpl/window.h"

namespace kpl {

// Button sets.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
// Icons.
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
// Modality: the box stays above every other window.
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;

// Results (IDOK and IDCANCEL are in window.h).
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Control ids of the message text and the icon inside the box.
inline constexpr int kMessageBoxTextId = 0xFFFF;
inline constexpr int kMessageBoxIconId = 0x14;

// MessageBoxW: shows the box over `owner` (disabled while the box runs; may be null), waits in
// a modal loop until a button is chosen and answers its id. Escape and the close box choose
// Cancel; a box without Cancel closes with OK for MB_OK and cannot be closed for MB_YESNO.
// Enter presses the focused button (the first at the start), Tab moves between the buttons.
// 0 when the box cannot be shown.
// Notes: the text is measured with the sans-serif family at 9 points and wrapped at 400
// pixels; other button sets (abort/retry/ignore, retry/cancel), default-button choices and
// other flags are not supported (ERROR_NOT_SUPPORTED; assert in debug builds).
KPL_API int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type);

// What a scripted answer is asked about.
struct MessageBoxRequest {
    HWND box;   // the box's window, running in its modal loop
    HWND owner; // as given to MessageBoxW
    std::u16string text;
    std::u16string caption;
    UINT type;
};

// A script answers message boxes instead of the user (for tests): it is called on the box's
// thread once the box runs, and answers the id of a button to press (IDCANCEL for closing), or
// 0 to leave the box to the input it gets. An answer the box does not accept ends the box with
// 0 and ERROR_INVALID_PARAMETER. An empty script lets boxes run for the user again.
using MessageBoxScript = std::function<int(const MessageBoxRequest&)>;
KPL_API void SetMessageBoxScript(MessageBoxScript script);

} // namespace kpl
