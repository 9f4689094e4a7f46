// What the controls and menus share: class registration, per-window state in the extra bytes,
// drawing on a DC through the drawing layer, and notifications to the parent.
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <string_view>

#include "kpl/controls.h"
#include "kpl/gdiplus.h"
#include "kpl/scrollbar.h"
#include "../scroll_model.h"
#include "kpl/window.h"

namespace kpl::controls {

// Registers every control class and the popup-menu class once per process. The window layer
// calls it before its first window is made.
void EnsureClasses();

// Each control keeps its state object behind the first LONG_PTR of its window's extra bytes,
// so that the user data (GWLP_USERDATA) and subclassing stay the caller's.
constexpr int kStateSlot = 0;
constexpr int kControlExtra = static_cast<int>(sizeof(LONG_PTR));

template <typename T>
T* StateOf(HWND hwnd)
{
    return reinterpret_cast<T*>(GetWindowLongPtr(hwnd, kStateSlot));
}
template <typename T>
void SetState(HWND hwnd, T* state)
{
    SetWindowLongPtr(hwnd, kStateSlot, reinterpret_cast<LONG_PTR>(state));
}

// Registers a global class of the layer with the given procedure and system-colour background.
void RegisterControlClass(const char16_t* name, WNDPROC proc, int backgroundColour, UINT style = 0);

// ---- Drawing -----------------------------------------------------------------------------------

// The text of controls and menus: the sans-serif family at 9 points (12 pixels).
const gdiplus::Font& UiFont();
// A system colour as an opaque ARGB.
gdiplus::ARGB SysArgb(int colourIndex);
gdiplus::ARGB ArgbOf(COLORREF colour);

enum class HAlign { Left, Centre, Right };
enum class VAlign { Top, Centre };
enum class Wrap { No, Yes };

// Draws on a DC (its origin and clip apply). Rectangles are in device coordinates.
class Painter {
public:
    explicit Painter(HDC dc);
    bool Ok() const { return m_graphics != nullptr; }
    void Fill(const RECT& r, gdiplus::ARGB colour);
    // One-pixel frame inside `r`: top-left edges in `light`, bottom-right edges in `dark`.
    void Frame(const RECT& r, gdiplus::ARGB light, gdiplus::ARGB dark);
    void Text(std::u16string_view text, const RECT& r, gdiplus::ARGB colour, HAlign h, VAlign v, Wrap wrap);
    void Image(const gdiplus::Bitmap& image, int x, int y, float opacity = 1.0f);
    gdiplus::Graphics& G() { return *m_graphics; }

private:
    std::unique_ptr<gdiplus::Graphics> m_graphics;
};

// The width and height the text takes on one line in the UI font.
SIZE MeasureText(std::u16string_view text);

// The label shown for a text with '&' mnemonics: "&&" becomes '&', a single '&' vanishes.
std::u16string StripMnemonics(std::u16string_view text);
// The mnemonic character of a label (after a single '&'), lower-cased; 0 when none.
char16_t MnemonicOf(std::u16string_view text);

// ---- Notifications -----------------------------------------------------------------------------

// WM_COMMAND with (id, code) and the control to the control's parent; nothing without a parent.
void NotifyCommand(HWND control, WORD code);
// A window's text, read with WM_GETTEXT.
std::u16string WindowText(HWND hwnd);
bool HasFocus(HWND hwnd);
RECT ClientRect(HWND hwnd);
inline bool InRect(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
inline POINT PointOf(LPARAM lParam)
{
    return {static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
            static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))};
}

// Window procedures of the classes.
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TrackBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ToolTipProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ToolBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT PopupMenuProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TreeViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TabControlProc(HWND, UINT, WPARAM, LPARAM);
LRESULT RichEditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StatusBarProc(HWND, UINT, WPARAM, LPARAM);

// ---- Text fields ("Edit" and the rich edit control) ----------------------------------------------

// Word moves (Ctrl+Left, Ctrl+Right) and double clicks: a word is a run of characters above the
// space (line breaks and control characters end it).
int WordLeft(std::u16string_view text, int i);  // the start of the word before i, spaces before it skipped
int WordRight(std::u16string_view text, int i); // after the word at i and the spaces that follow it
// The word a double click at i selects: [first, second); empty at a space.
std::pair<int, int> WordAt(std::u16string_view text, int i);
// EM_GETSEL: start and end through the DWORD pointers in wParam and lParam when given; the
// answer packs both, or is -1 when either needs more than 16 bits.
LRESULT AnswerGetSel(int start, int end, WPARAM wParam, LPARAM lParam);

// ---- Scroll bars -------------------------------------------------------------------------------

using ui::ScrollModel;

// The parts of a scroll bar drawn in `r` (client coordinates of whoever draws it).
enum class ScrollPart { None, LineUp, PageUp, Thumb, PageDown, LineDown };
struct ScrollGeometry {
    RECT up{};
    RECT down{};
    RECT thumb{};
    int trackStart = 0; // along the bar
    int trackLength = 0;
    int thumbLength = 0;
};
ScrollGeometry LayOutScrollBar(const RECT& r, bool vertical, const ScrollModel& m);
ScrollPart ScrollPartAt(const RECT& r, bool vertical, const ScrollModel& m, POINT p);
// The position the thumb shows when its leading edge lies `offset` pixels into the track.
int ScrollPosAt(const RECT& r, bool vertical, const ScrollModel& m, int offset);
void PaintScrollBar(Painter& p, const RECT& r, bool vertical, const ScrollModel& m, bool enabled);
// A small solid triangle pointing up, down, left or right, centred in `r`.
enum class ArrowDirection { Up, Down, Left, Right };
void PaintArrow(Painter& p, const RECT& r, ArrowDirection d, gdiplus::ARGB colour);

// Image lists: draws picture `index` at (x, y), greyed and faded when asked.
bool DrawImageListEntry(HIMAGELIST list, int index, HDC dc, int x, int y, bool greyed);

} // namespace kpl::controls







// An unsupported flag or mode: an assert in debug builds; the caller then fails with an error.
#define KPL_CONTROLS_UNSUPPORTED(what) assert(!"unsupported: " what)
