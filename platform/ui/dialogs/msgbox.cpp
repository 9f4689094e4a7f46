// The message box: a dialog built from an empty template, with its own push buttons, a drawn
// icon and the wrapped message text; run by the dialog manager's modal loop.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "dialogs_internal.h"
#include "kpl/error.h"
#include "kpl/gdi.h"
#include "kpl/gdiplus.h"
#include "kpl/input.h"
#include "kpl/monitor.h"
#include "kpl/msgbox.h"
#include "kpl/text.h"

namespace kpl {
namespace {

namespace gp = gdiplus;

constexpr const char16_t* kButtonClass = u"KplMessageBoxButton";
constexpr UINT kAskScript = WM_USER + 0x4D42;
constexpr WORD kBnClicked = 0;
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 8;
constexpr float kMaxTextWidth = 400;

std::mutex g_scriptLock;
MessageBoxScript g_script;

struct Box {
    std::u16string text;
    std::u16string caption;
    HWND owner = nullptr;
    UINT type = 0;
    std::vector<int> buttons;
    gp::RectF textRect{};
    int buttonsTop = 0;
    bool hasIcon = false;
    bool scriptFailed = false;
};

gp::Font TextFont() { return gp::Font{u"sans-serif", 9.0f, gp::FontStyleRegular}; }

const char16_t* LabelOf(int id)
{
    switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDYES: return u"Yes";
    case IDNO: return u"No";
    default: return u"";
    }
}

void Paint(HWND hwnd, const std::function<void(gp::Graphics&, const RECT&)>& draw)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) {
        if (std::unique_ptr<gp::Graphics> g = gp::Graphics::FromHDC(dc)) {
            RECT client{};
            GetClientRect(hwnd, &client);
            draw(*g, client);
        }
    }
    EndPaint(hwnd, &ps);
}

// ---- Push button --------------------------------------------------------------------------------
// GWLP_USERDATA: 1 for the default button.

void Click(HWND button)
{
    SendMessage(GetParent(button), WM_COMMAND, MAKELPARAM(static_cast<WORD>(GetDlgCtrlID(button)), kBnClicked),
                reinterpret_cast<LPARAM>(button));
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_BUTTON | (GetWindowLongPtr(hwnd, GWLP_USERDATA) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        SetCapture(hwnd);
        return 0;
    case WM_LBUTTONUP: {
        if (GetCapture() != hwnd) return 0;
        ReleaseCapture();
        RECT r{};
        GetClientRect(hwnd, &r);
        const LONG x = static_cast<short>(LOWORD(static_cast<uintptr_t>(lParam)));
        const LONG y = static_cast<short>(HIWORD(static_cast<uintptr_t>(lParam)));
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) Click(hwnd);
        return 0;
    }
    case WM_KEYUP:
        if (wParam == VK_SPACE) Click(hwnd);
        return 0;
    case WM_PAINT: {
        char16_t label[32] = {};
        GetWindowText(hwnd, label, 32);
        const bool focused = GetFocus() == hwnd;
        const bool isDefault = GetWindowLongPtr(hwnd, GWLP_USERDATA) != 0;
        Paint(hwnd, [&](gp::Graphics& g, const RECT& r) {
            const float w = static_cast<float>(r.right), h = static_cast<float>(r.bottom);
            g.FillRectangle(0xFF707070, gp::RectF{0, 0, w, h});
            const float border = isDefault ? 2.0f : 1.0f;
            g.FillRectangle(focused ? 0xFFE5F1FB : 0xFFF0F0F0, gp::RectF{border, border, w - 2 * border, h - 2 * border});
            gp::StringFormat format;
            format.alignment = gp::StringAlignmentCenter;
            format.lineAlignment = gp::StringAlignmentCenter;
            g.DrawString(label, -1, TextFont(), gp::RectF{0, 0, w, h}, format, 0xFF000000);
        });
        return 0;
    }
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void EnsureButtonClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = ButtonProc;
        wc.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
        wc.lpszClassName = kButtonClass;
        RegisterClassEx(&wc);
    });
}

// ---- The box ------------------------------------------------------------------------------------

void DrawIcon(gp::Graphics& g, UINT icon)
{
    gp::ARGB colour = 0xFF1E66C8;
    const char16_t* glyph = u"i";
    if (icon == MB_ICONERROR) colour = 0xFFC42B1C, glyph = u"\u00D7";
    if (icon == MB_ICONQUESTION) glyph = u"?";
    if (icon == MB_ICONWARNING) colour = 0xFFE0A000, glyph = u"!";
    g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
    const gp::RectF r{kMargin, kMargin, kIconSize, kIconSize};
    g.FillEllipse(colour, r);
    gp::StringFormat format;
    format.alignment = gp::StringAlignmentCenter;
    format.lineAlignment = gp::StringAlignmentCenter;
    g.DrawString(glyph, -1, gp::Font{u"sans-serif", 16.0f, gp::FontStyleBold}, r, format, 0xFFFFFFFF);
}

// The box's size from its text and buttons, and where the text goes.
SIZE Measure(Box& box)
{
    gp::Bitmap scratch(1, 1);
    gp::RectF measured{};
    if (std::unique_ptr<gp::Graphics> g = gp::Graphics::FromImage(&scratch))
        g->MeasureString(box.text.c_str(), static_cast<int>(box.text.size()), TextFont(),
                         gp::RectF{0, 0, kMaxTextWidth, 0}, gp::StringFormat{}, &measured);
    const int textWidth = static_cast<int>(measured.Width + 1.0f);
    const int textHeight = std::max(static_cast<int>(measured.Height + 1.0f), 16);
    const int left = kMargin + (box.hasIcon ? kIconSize + kMargin : 0);
    const int top = kMargin + (box.hasIcon && textHeight < kIconSize ? (kIconSize - textHeight) / 2 : 0);
    box.textRect = gp::RectF{static_cast<float>(left), static_cast<float>(top), static_cast<float>(textWidth),
                             static_cast<float>(textHeight)};
    const int count = static_cast<int>(box.buttons.size());
    const int buttonsWidth = count * kButtonWidth + (count - 1) * kButtonGap;
    box.buttonsTop = std::max(top + textHeight, box.hasIcon ? kMargin + kIconSize : 0) + kMargin;
    // Dialog units are 2 pixels: keep the size even.
    const int width = (std::max(left + textWidth + kMargin, buttonsWidth + 2 * kMargin) + 1) & ~1;
    const int height = (box.buttonsTop + kButtonHeight + kMargin + 1) & ~1;
    return SIZE{width, height};
}

// The buttons, the first of them the default one.
void Build(HWND dialog, Box& box)
{
    RECT client{};
    GetClientRect(dialog, &client);
    const int count = static_cast<int>(box.buttons.size());
    const int buttonsWidth = count * kButtonWidth + (count - 1) * kButtonGap;
    EnsureButtonClass();
    int x = (client.right - buttonsWidth) / 2;
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0);
        HWND b = CreateWindowEx(0, kButtonClass, LabelOf(box.buttons[i]), style, x, box.buttonsTop, kButtonWidth,
                                kButtonHeight, dialog, reinterpret_cast<HMENU>(static_cast<intptr_t>(box.buttons[i])),
                                nullptr, nullptr);
        if (i == 0) SetWindowLongPtr(b, GWLP_USERDATA, 1);
        x += kButtonWidth + kButtonGap;
    }
    SendMessage(dialog, DM_SETDEFID, static_cast<WPARAM>(box.buttons.front()), 0);
}

bool Accepts(const Box& box, int id)
{
    return std::find(box.buttons.begin(), box.buttons.end(), id) != box.buttons.end();
}

INT_PTR BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    Box* box = reinterpret_cast<Box*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        box = reinterpret_cast<Box*>(lParam);
        SetWindowLongPtr(dialog, DWLP_USER, lParam);
        Build(dialog, *box);
        SetFocus(GetDlgItem(dialog, box->buttons.front()));
        std::lock_guard lk(g_scriptLock);
        if (g_script) PostMessage(dialog, kAskScript, 0, 0);
        return FALSE; // the focus is set
    }
    case kAskScript: {
        MessageBoxScript script;
        {
            std::lock_guard lk(g_scriptLock);
            script = g_script;
        }
        if (!script || !box) return TRUE;
        const int answer = script(MessageBoxRequest{dialog, box->owner, box->text, box->caption, box->type});
        if (answer == 0) return TRUE;
        SendMessage(dialog, WM_COMMAND, MAKELPARAM(static_cast<WORD>(answer), kBnClicked), 0);
        if (IsWindow(dialog) && !Accepts(*box, answer) && !(answer == IDCANCEL && (box->type & 0xF) == MB_OK)) {
            box->scriptFailed = true;
            EndDialog(dialog, 0);
        }
        return TRUE;
    }
    case WM_COMMAND: {
        if (!box) return FALSE;
        const int id = LOWORD(wParam);
        if (Accepts(*box, id)) {
            EndDialog(dialog, id);
        } else if (id == IDCANCEL && (box->type & 0xF) == MB_OK) {
            EndDialog(dialog, IDOK); // a lone OK box closes with OK
        }
        return TRUE;
    }
    case WM_PAINT:
        if (!box) return FALSE;
        Paint(dialog, [&](gp::Graphics& g, const RECT& r) {
            // The message on white, the buttons on a strip of the dialog colour below it.
            const float strip = static_cast<float>(box->buttonsTop - kButtonGap - 2);
            g.FillRectangle(0xFFFFFFFF, gp::RectF{0, 0, static_cast<float>(r.right), strip});
            g.FillRectangle(0xFFF0F0F0, gp::RectF{0, strip, static_cast<float>(r.right), static_cast<float>(r.bottom) - strip});
            // A frame of its own: without a window manager nobody else draws one.
            const float width = static_cast<float>(r.right), height = static_cast<float>(r.bottom);
            for (const gp::RectF& edge : {gp::RectF{0, 0, width, 1}, gp::RectF{0, height - 1, width, 1},
                                          gp::RectF{0, 0, 1, height}, gp::RectF{width - 1, 0, 1, height}})
                g.FillRectangle(0xFF707070, edge);
            if (box->hasIcon) DrawIcon(g, box->type & 0xF0);
            g.DrawString(box->text.c_str(), static_cast<int>(box->text.size()), TextFont(), box->textRect,
                         gp::StringFormat{}, 0xFF000000);
        });
        return TRUE;
    default: return FALSE;
    }
}

} // namespace

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type)
{
    constexpr UINT known = 0x7 | 0xF0 | MB_SYSTEMMODAL;
    const UINT buttons = type & 0xF, icon = type & 0xF0;
    if ((type & ~known) || (buttons != MB_OK && buttons != MB_OKCANCEL && buttons != MB_YESNOCANCEL &&
                            buttons != MB_YESNO) ||
        (icon != 0 && icon != MB_ICONERROR && icon != MB_ICONQUESTION && icon != MB_ICONWARNING &&
         icon != MB_ICONINFORMATION)) {
        assert(!"MessageBoxW: unsupported flags");
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    Box box;
    box.text = text ? text : u"";
    box.caption = caption ? caption : u"Error";
    box.owner = owner;
    box.hasIcon = icon != 0;
    switch (buttons) {
    case MB_OKCANCEL: box.buttons = {IDOK, IDCANCEL}; break;
    case MB_YESNOCANCEL: box.buttons = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: box.buttons = {IDYES, IDNO}; break;
    default: box.buttons = {IDOK}; break;
    }
    box.type = buttons | icon;

    // Made at its size and place, so that a hook seeing its WM_INITDIALOG may move it.
    const INT_PTR result = dialogs::RunModal(owner, box.caption, Measure(box), (type & MB_SYSTEMMODAL) ? WS_EX_TOPMOST : 0,
                                             BoxProc, reinterpret_cast<LPARAM>(&box));
    if (box.scriptFailed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return result > 0 ? static_cast<int>(result) : 0;
}

void SetMessageBoxScript(MessageBoxScript script)
{
    std::lock_guard lk(g_scriptLock);
    g_script = std::move(script);
}

} // namespace kpl
