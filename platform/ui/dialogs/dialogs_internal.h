// What the layer's dialogs share: their place on screen, the empty template they are made from,
// the controls they are built of and the scripts that answer them in tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kpl/commdlg.h"
#include "kpl/controls.h"
#include "kpl/gdiplus.h"
#include "kpl/window.h"

namespace kpl::dialogs {

// Where a dialog of that size goes: centred over the owner's top window when it is visible, else
// on the primary monitor's work area (screen coordinates).
POINT CentreOver(HWND owner, SIZE size);

// Runs a modal dialog of the system class without items, `size` pixels (even sizes keep whole
// dialog units), centred as CentreOver says, captioned, with `proc` and `param` as
// DialogBoxIndirectParam takes them.
// `style` adds to the modal frame's styles (WS_THICKFRAME: the user may size the dialog).
INT_PTR RunModal(HWND owner, std::u16string_view caption, SIZE size, DWORD exStyle, DLGPROC proc, LPARAM param,
                 DWORD style = 0);
// A child dialog of the system class (a page) at that place and size inside `parent`.
HWND CreateChildDialog(HWND parent, RECT area, DLGPROC proc, LPARAM param);

// A child control of the dialog, visible, with that id.
HWND AddControl(HWND dialog, const char16_t* className, const char16_t* text, DWORD style, int x, int y, int width,
                int height, int id);

// Reads a field as a whole number; false when it is not one (blanks around are allowed).
bool ReadNumber(HWND dialog, int id, long long* value);
std::u16string ReadText(HWND dialog, int id);
void SetNumber(HWND dialog, int id, long long value);
std::u16string NumberText(long long value);
// Whether the check box or radio button is checked.
bool IsChecked(HWND dialog, int id);

// The face the dialogs draw their own texts in.
inline gdiplus::Font DialogFont() { return gdiplus::Font{u"sans-serif", 9.0f, gdiplus::FontStyleRegular}; }

// Paints the dialog's client area through `draw`.
void PaintDialog(HWND hwnd, const std::function<void(gdiplus::Graphics&, const RECT&)>& draw);

// The script for common dialogs: asks it (posted, so that the dialog already runs in its loop)
// when one is set. Call from WM_INITDIALOG; HandleScriptRequest from the dialog procedure, which
// answers true for the request message.
void RequestScript(HWND dialog);
bool HandleScriptRequest(HWND dialog, UINT message, HWND owner, CommonDialogKind kind);

} // namespace kpl::dialogs
