// The colour dialog: basic and custom swatches drawn by the dialog, the colour as red, green and
// blue fields, a preview, and the button that keeps the colour as a custom one.
#include <string>

#include "dialogs_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"

namespace kpl {
namespace dialogs {
namespace {

namespace gp = gdiplus;

constexpr int kCell = 26;
constexpr int kCellHeight = 22;
constexpr int kSwatchLeft = 10;
constexpr int kBasicTop = 28;
constexpr int kCustomTop = 200;
constexpr int kColumns = 8;

// Six rows of eight.
constexpr COLORREF kBasic[48] = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128),   RGB(128, 255, 255),
    RGB(0, 128, 255),   RGB(255, 128, 192), RGB(255, 128, 255), RGB(255, 0, 0),     RGB(255, 255, 0),
    RGB(128, 255, 0),   RGB(0, 255, 64),    RGB(0, 255, 255),   RGB(0, 128, 192),   RGB(128, 128, 192),
    RGB(255, 0, 255),   RGB(128, 64, 64),   RGB(255, 128, 64),  RGB(0, 255, 0),     RGB(0, 128, 128),
    RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64),    RGB(255, 0, 128),   RGB(128, 0, 0),
    RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),    RGB(0, 0, 255),     RGB(0, 0, 160),
    RGB(128, 0, 128),   RGB(128, 0, 255),   RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),
    RGB(0, 64, 64),     RGB(0, 0, 128),     RGB(0, 0, 64),      RGB(64, 0, 64),     RGB(64, 0, 128),
    RGB(0, 0, 0),       RGB(128, 128, 0),   RGB(128, 128, 64),  RGB(128, 128, 128), RGB(64, 128, 128),
    RGB(192, 192, 192), RGB(64, 0, 64),     RGB(255, 255, 255)};

struct ColorRun {
    CHOOSECOLORW* choose = nullptr;
    COLORREF colour = 0;
    int custom = 0;       // the custom entry the add button fills
    bool updating = false; // the fields are being set from the colour
};

gp::ARGB Argb(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

RECT SwatchRect(int top, int index)
{
    const int x = kSwatchLeft + (index % kColumns) * kCell, y = top + (index / kColumns) * kCellHeight;
    return RECT{x, y, x + kCell - 6, y + kCellHeight - 6};
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

void ShowColour(HWND dialog, ColorRun& run)
{
    run.updating = true;
    SetNumber(dialog, COLOR_RED, GetRValue(run.colour));
    SetNumber(dialog, COLOR_GREEN, GetGValue(run.colour));
    SetNumber(dialog, COLOR_BLUE, GetBValue(run.colour));
    run.updating = false;
    InvalidateRect(dialog, nullptr, true);
}

void Build(HWND dialog, ColorRun& run)
{
    AddControl(dialog, WC_STATIC, u"Basic colours:", SS_LEFT, kSwatchLeft, 8, 200, 18, -1);
    AddControl(dialog, WC_STATIC, u"Custom colours:", SS_LEFT, kSwatchLeft, kCustomTop - 20, 200, 18, -1);
    const char16_t* labels[] = {u"Red:", u"Green:", u"Blue:"};
    const int ids[] = {COLOR_RED, COLOR_GREEN, COLOR_BLUE};
    for (int i = 0; i < 3; ++i) {
        AddControl(dialog, WC_STATIC, labels[i], SS_LEFT, 240, 104 + i * 30, 60, 20, -1);
        AddControl(dialog, WC_EDIT, u"", WS_TABSTOP | WS_BORDER | (i == 0 ? WS_GROUP : 0), 300, 102 + i * 30, 60, 22,
                   ids[i]);
    }
    AddControl(dialog, WC_BUTTON, u"Add to custom colours", BS_PUSHBUTTON | WS_TABSTOP, 240, 200, 200, 26, COLOR_ADD);
    AddControl(dialog, WC_BUTTON, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 270, 268, 80, 26, IDOK);
    AddControl(dialog, WC_BUTTON, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 360, 268, 80, 26, IDCANCEL);
    ShowColour(dialog, run);
}

void ReadFields(HWND dialog, ColorRun& run)
{
    long long r = 0, g = 0, b = 0;
    if (!ReadNumber(dialog, COLOR_RED, &r) || !ReadNumber(dialog, COLOR_GREEN, &g) ||
        !ReadNumber(dialog, COLOR_BLUE, &b) || r > 255 || g > 255 || b > 255)
        return; // a field being typed keeps the last whole colour
    run.colour = RGB(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
    InvalidateRect(dialog, nullptr, true);
}

void Paint(HWND dialog, const ColorRun& run)
{
    PaintDialog(dialog, [&](gp::Graphics& g, const RECT& client) {
        g.FillRectangle(0xFFF0F0F0, gp::RectF{0, 0, static_cast<float>(client.right), static_cast<float>(client.bottom)});
        auto swatch = [&](const RECT& r, COLORREF c, bool selected) {
            g.FillRectangle(selected ? 0xFF000000 : 0xFF808080,
                            gp::RectF{static_cast<float>(r.left - 2), static_cast<float>(r.top - 2),
                                      static_cast<float>(r.right - r.left + 4), static_cast<float>(r.bottom - r.top + 4)});
            g.FillRectangle(Argb(c), gp::RectF{static_cast<float>(r.left), static_cast<float>(r.top),
                                               static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top)});
        };
        for (int i = 0; i < 48; ++i) swatch(SwatchRect(kBasicTop, i), kBasic[i], false);
        for (int i = 0; i < 16; ++i) swatch(SwatchRect(kCustomTop, i), run.choose->lpCustColors[i], i == run.custom);
        g.FillRectangle(0xFF808080, gp::RectF{239, 27, 202, 62});
        g.FillRectangle(Argb(run.colour), gp::RectF{240, 28, 200, 60});
    });
}

void Click(HWND dialog, ColorRun& run, int x, int y)
{
    for (int i = 0; i < 48; ++i) {
        if (Inside(SwatchRect(kBasicTop, i), x, y)) {
            run.colour = kBasic[i];
            ShowColour(dialog, run);
            return;
        }
    }
    for (int i = 0; i < 16; ++i) {
        if (Inside(SwatchRect(kCustomTop, i), x, y)) {
            run.colour = run.choose->lpCustColors[i];
            run.custom = i;
            ShowColour(dialog, run);
            return;
        }
    }
}

INT_PTR ColorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* run = reinterpret_cast<ColorRun*>(GetWindowLongPtr(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        run = reinterpret_cast<ColorRun*>(lParam);
        SetWindowLongPtr(dialog, DWLP_USER, lParam);
        Build(dialog, *run);
        SetFocus(GetDlgItem(dialog, IDOK));
        RequestScript(dialog);
        if ((run->choose->Flags & CC_ENABLEHOOK) && run->choose->lpfnHook)
            run->choose->lpfnHook(dialog, message, wParam, reinterpret_cast<LPARAM>(run->choose));
        return FALSE;
    }
    if (!run) return FALSE;
    if ((run->choose->Flags & CC_ENABLEHOOK) && run->choose->lpfnHook &&
        run->choose->lpfnHook(dialog, message, wParam, lParam) != 0)
        return TRUE;
    if (HandleScriptRequest(dialog, message, run->choose->hwndOwner, CommonDialogKind::Color)) return TRUE;
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == IDOK) {
            run->choose->rgbResult = run->colour;
            EndDialog(dialog, 1);
        } else if (id == IDCANCEL) {
            EndDialog(dialog, 0);
        } else if (id == COLOR_ADD) {
            run->choose->lpCustColors[run->custom] = run->colour;
            run->custom = (run->custom + 1) % 16;
            InvalidateRect(dialog, nullptr, true);
        } else if ((id == COLOR_RED || id == COLOR_GREEN || id == COLOR_BLUE) && HIWORD(wParam) == EN_CHANGE &&
                   !run->updating) {
            ReadFields(dialog, *run);
        }
        return TRUE;
    }
    case WM_LBUTTONDOWN:
        Click(dialog, *run, static_cast<short>(LOWORD(static_cast<uintptr_t>(lParam))),
              static_cast<short>(HIWORD(static_cast<uintptr_t>(lParam))));
        return TRUE;
    case WM_PAINT: Paint(dialog, *run); return TRUE;
    default: return FALSE;
    }
}

} // namespace
} // namespace dialogs

BOOL ChooseColorW(CHOOSECOLORW* choose)
{
    constexpr DWORD kTemplates = 0x20 | 0x40; // CC_ENABLETEMPLATE, CC_ENABLETEMPLATEHANDLE
    if (!choose || choose->lStructSize != sizeof(CHOOSECOLORW) || !choose->lpCustColors || (choose->Flags & kTemplates) ||
        (choose->hwndOwner && !IsWindow(choose->hwndOwner))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dialogs::ColorRun run;
    run.choose = choose;
    run.colour = (choose->Flags & CC_RGBINIT) ? (choose->rgbResult & 0xFFFFFF) : 0;
    const INT_PTR result =
        dialogs::RunModal(choose->hwndOwner, u"Colour", SIZE{456, 306}, 0, dialogs::ColorProc, reinterpret_cast<LPARAM>(&run));
    return result == 1 ? TRUE : FALSE;
}

} // namespace kpl
