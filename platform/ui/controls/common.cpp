// Class registration, drawing helpers and notifications shared by the controls and menus.
#include <algorithm>
#include <cctype>
#include <mutex>

#include "combobox_internal.h"
#include "controls_internal.h"
#include "kpl/richedit.h"
#include "kpl/combobox.h"
#include "kpl/listview.h"
#include "listview_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/menu.h"
#include "kpl/statusbar.h"
#include "kpl/tabcontrol.h"
#include "kpl/treeview.h"

namespace kpl {
namespace controls {

void RegisterControlClass(const char16_t* name, WNDPROC proc, int backgroundColour, UINT style)
{
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_GLOBALCLASS | style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = kControlExtra;
    wc.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
    wc.hbrBackground = backgroundColour < 0
                           ? nullptr
                           : reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(backgroundColour + 1));
    wc.lpszClassName = name;
    RegisterClassEx(&wc);
}

void EnsureClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterControlClass(WC_STATIC, StaticProc, COLOR_BTNFACE, CS_PARENTDC | CS_DBLCLKS);
        RegisterControlClass(WC_BUTTON, ButtonProc, COLOR_BTNFACE, CS_PARENTDC | CS_DBLCLKS);
        RegisterControlClass(WC_LISTBOX, ListBoxProc, COLOR_WINDOW, CS_PARENTDC | CS_DBLCLKS);
        RegisterControlClass(WC_COMBOBOX, ComboBoxProc, -1, CS_PARENTDC | CS_DBLCLKS);
        RegisterControlClass(kComboListClass, ComboListProc, COLOR_WINDOW, CS_SAVEBITS | CS_DBLCLKS);
        RegisterControlClass(WC_LISTVIEW, ListViewProc, COLOR_WINDOW, CS_DBLCLKS);
        RegisterControlClass(WC_HEADER, HeaderProc, COLOR_BTNFACE, CS_DBLCLKS);
        RegisterControlClass(WC_EDIT, EditProc, COLOR_WINDOW, CS_PARENTDC | CS_DBLCLKS);
        RegisterControlClass(WC_SCROLLBAR, ScrollBarProc, COLOR_BTNFACE, CS_PARENTDC | CS_DBLCLKS);
        RegisterControlClass(TRACKBAR_CLASS, TrackBarProc, COLOR_BTNFACE, CS_PARENTDC | CS_DBLCLKS);
        RegisterControlClass(PROGRESS_CLASS, ProgressProc, COLOR_BTNFACE, CS_PARENTDC);
        RegisterControlClass(TOOLTIPS_CLASS, ToolTipProc, COLOR_WINDOW, CS_SAVEBITS);
        RegisterControlClass(TOOLBARCLASSNAME, ToolBarProc, COLOR_BTNFACE, CS_DBLCLKS);
        RegisterControlClass(POPUPMENU_CLASS, PopupMenuProc, COLOR_MENU, CS_SAVEBITS | CS_DBLCLKS);
        RegisterControlClass(WC_TREEVIEW, TreeViewProc, COLOR_WINDOW, CS_DBLCLKS);
        RegisterControlClass(WC_TABCONTROL, TabControlProc, COLOR_BTNFACE, CS_PARENTDC | CS_DBLCLKS);
        RegisterControlClass(MSFTEDIT_CLASS, RichEditProc, COLOR_WINDOW, CS_DBLCLKS);
        RegisterControlClass(STATUSCLASSNAME, StatusBarProc, COLOR_BTNFACE, CS_DBLCLKS);
    });
}

namespace {
bool IsWordChar(char16_t c) { return c > u' '; }
} // namespace

int WordLeft(std::u16string_view text, int i)
{
    while (i > 0 && !IsWordChar(text[static_cast<size_t>(i - 1)])) --i;
    while (i > 0 && IsWordChar(text[static_cast<size_t>(i - 1)])) --i;
    return i;
}

int WordRight(std::u16string_view text, int i)
{
    const auto n = static_cast<int>(text.size());
    while (i < n && IsWordChar(text[static_cast<size_t>(i)])) ++i;
    while (i < n && !IsWordChar(text[static_cast<size_t>(i)])) ++i;
    return i;
}

std::pair<int, int> WordAt(std::u16string_view text, int i)
{
    const int begin = i > 0 && IsWordChar(text[static_cast<size_t>(i - 1)]) ? WordLeft(text, i) : i;
    int end = i;
    while (end < static_cast<int>(text.size()) && IsWordChar(text[static_cast<size_t>(end)])) ++end;
    return {begin, end};
}

LRESULT AnswerGetSel(int start, int end, WPARAM wParam, LPARAM lParam)
{
    const auto from = static_cast<DWORD>(start);
    const auto to = static_cast<DWORD>(end);
    if (auto* out = reinterpret_cast<DWORD*>(wParam)) *out = from;
    if (auto* out = reinterpret_cast<DWORD*>(lParam)) *out = to;
    return (from > 0xFFFF || to > 0xFFFF) ? -1 : MAKELPARAM(static_cast<WORD>(from), static_cast<WORD>(to));
}

const gdiplus::Font& UiFont()
{
    static const gdiplus::Font font{gdiplus::GenericSansSerifFamily(), 9.0f, gdiplus::FontStyleRegular};
    return font;
}

gdiplus::ARGB ArgbOf(COLORREF c)
{
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

gdiplus::ARGB SysArgb(int index) { return ArgbOf(GetSysColor(index)); }

Painter::Painter(HDC dc) : m_graphics(dc ? gdiplus::Graphics::FromHDC(dc) : nullptr) {}

void Painter::Fill(const RECT& r, gdiplus::ARGB colour)
{
    if (!m_graphics || r.right <= r.left || r.bottom <= r.top) return;
    m_graphics->FillRectangle(colour, {static_cast<float>(r.left), static_cast<float>(r.top),
                                       static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top)});
}

void Painter::Frame(const RECT& r, gdiplus::ARGB light, gdiplus::ARGB dark)
{
    Fill({r.left, r.top, r.right, r.top + 1}, light);
    Fill({r.left, r.top, r.left + 1, r.bottom}, light);
    Fill({r.left, r.bottom - 1, r.right, r.bottom}, dark);
    Fill({r.right - 1, r.top, r.right, r.bottom}, dark);
}

void Painter::Text(std::u16string_view text, const RECT& r, gdiplus::ARGB colour, HAlign h, VAlign v, Wrap wrap)
{
    if (!m_graphics || text.empty() || r.right <= r.left || r.bottom <= r.top) return;
    gdiplus::StringFormat format;
    format.alignment = h == HAlign::Left     ? gdiplus::StringAlignmentNear
                       : h == HAlign::Centre ? gdiplus::StringAlignmentCenter
                                             : gdiplus::StringAlignmentFar;
    format.lineAlignment = v == VAlign::Top ? gdiplus::StringAlignmentNear : gdiplus::StringAlignmentCenter;
    if (wrap == Wrap::No) format.flags |= gdiplus::StringFormatFlagsNoWrap;
    m_graphics->DrawString(text.data(), static_cast<int>(text.size()), UiFont(),
                           {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right - r.left),
                            static_cast<float>(r.bottom - r.top)},
                           format, colour);
}

void Painter::Image(const gdiplus::Bitmap& image, int x, int y, float opacity)
{
    if (!m_graphics || !image.IsValid()) return;
    const auto w = static_cast<float>(image.GetWidth());
    const auto h = static_cast<float>(image.GetHeight());
    m_graphics->DrawImage(image, {static_cast<float>(x), static_cast<float>(y), w, h}, {0, 0, w, h}, opacity);
}

SIZE MeasureText(std::u16string_view text)
{
    if (text.empty()) return {0, 0};
    gdiplus::Bitmap scratch(1, 1);
    auto g = gdiplus::Graphics::FromImage(&scratch);
    if (!g) return {0, 0};
    gdiplus::StringFormat format;
    format.flags = gdiplus::StringFormatFlagsNoWrap;
    gdiplus::RectF box{};
    g->MeasureString(text.data(), static_cast<int>(text.size()), UiFont(), {0, 0, 0, 0}, format, &box);
    return {static_cast<LONG>(box.Width + 0.999f), static_cast<LONG>(box.Height + 0.999f)};
}

std::u16string StripMnemonics(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out.push_back(u'&');
                ++i;
            }
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

char16_t MnemonicOf(std::u16string_view text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        const char16_t c = text[i + 1];
        return c < 0x80 ? static_cast<char16_t>(std::tolower(static_cast<int>(c))) : c;
    }
    return 0;
}

void NotifyCommand(HWND control, WORD code)
{
    HWND parent = GetParent(control);
    if (!parent) return;
    const auto id = static_cast<WORD>(GetDlgCtrlID(control));
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

std::u16string WindowText(HWND hwnd)
{
    const int length = GetWindowTextLength(hwnd);
    if (length <= 0) return {};
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    const int copied = GetWindowText(hwnd, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

bool HasFocus(HWND hwnd) { return GetFocus() == hwnd; }

RECT ClientRect(HWND hwnd)
{
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

} // namespace controls

bool InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    controls::EnsureClasses();
    return true;
}

void InitCommonControls() { controls::EnsureClasses(); }

} // namespace kpl
