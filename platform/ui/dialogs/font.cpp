// The font dialog: the installed families in an editable face box, the style list, an editable
// size box with the usual sizes, the strikeout and underline boxes and the colour list, and a
// sample drawn in the chosen font.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialogs_internal.h"
#include "kpl/combobox.h"
#include "kpl/error.h"
#include "kpl/input.h"

namespace kpl {
namespace dialogs {
namespace {

namespace gp = gdiplus;

constexpr int kFontWidth = 460;
constexpr int kFontHeight = 340;
constexpr int kSampleId = 1092;

struct NamedColour {
    const char16_t* name;
    COLORREF colour;
};
constexpr NamedColour kColours[16] = {
    {u"Black", RGB(0, 0, 0)},         {u"Maroon", RGB(128, 0, 0)},   {u"Green", RGB(0, 128, 0)},
    {u"Olive", RGB(128, 128, 0)},     {u"Navy", RGB(0, 0, 128)},     {u"Purple", RGB(128, 0, 128)},
    {u"Teal", RGB(0, 128, 128)},      {u"Grey", RGB(128, 128, 128)}, {u"Silver", RGB(192, 192, 192)},
    {u"Red", RGB(255, 0, 0)},         {u"Lime", RGB(0, 255, 0)},     {u"Yellow", RGB(255, 255, 0)},
    {u"Blue", RGB(0, 0, 255)},        {u"Fuchsia", RGB(255, 0, 255)}, {u"Aqua", RGB(0, 255, 255)},
    {u"White", RGB(255, 255, 255)},
};
constexpr int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
// The style list's entries, in the order of their bold (1) and italic (2) bits.
constexpr const char16_t* kStyles[4] = {u"Regular", u"Italic", u"Bold", u"Bold Italic"};

struct FontRun {
    CHOOSEFONTW* choose = nullptr;
    int dpi = 96;
};

int ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// "12" or "10.5" as tenths of a point; false for anything else.
bool ParseTenths(const std::u16string& text, int* tenths)
{
    size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    long long whole = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 6; ++i, ++digits)
        whole = whole * 10 + (text[i] - u'0');
    if (digits == 0) return false;
    long long tenth = 0;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        if (i < text.size() && text[i] >= u'0' && text[i] <= u'9') tenth = text[i++] - u'0';
    }
    while (i < text.size() && text[i] == u' ') ++i;
    if (i != text.size()) return false;
    *tenths = static_cast<int>(whole * 10 + tenth);
    return true;
}

// Tenths of a point rounded to whole pixels at `dpi` (half away from zero).
LONG PixelsOf(int tenths, int dpi)
{
    const long long scaled = static_cast<long long>(tenths) * dpi;
    return static_cast<LONG>((scaled + 360) / 720);
}

std::u16string FaceOf(const LOGFONTW& lf)
{
    std::u16string face;
    for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i] != 0; ++i) face += lf.lfFaceName[i];
    return face;
}

int CurrentStyle(HWND dialog)
{
    const LRESULT index = SendMessage(GetDlgItem(dialog, cmb2), CB_GETCURSEL, 0, 0);
    return index >= 0 && index < 4 ? static_cast<int>(index) : 0;
}

COLORREF CurrentColour(HWND dialog, const FontRun& run)
{
    HWND list = GetDlgItem(dialog, cmb4);
    const LRESULT index = list ? SendMessage(list, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (index < 0) return run.choose->rgbColors & 0xFFFFFF;
    return static_cast<COLORREF>(SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

void BuildFontDialog(HWND dialog, FontRun& run)
{
    const CHOOSEFONTW& cf = *run.choose;
    const bool effects = (cf.Flags & CF_EFFECTS) != 0;
    AddControl(dialog, WC_STATIC, u"Font:", SS_LEFT, 10, 8, 200, 18, -1);
    HWND faces = AddControl(dialog, WC_COMBOBOX, u"", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, 10, 28,
                            200, 220, cmb1);
    std::vector<std::u16string> families = gdiplus::GetInstalledFontFamilies();
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    for (const std::u16string& family : families)
        SendMessage(faces, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(family.c_str()));

    AddControl(dialog, WC_STATIC, u"Font style:", SS_LEFT, 220, 8, 130, 18, -1);
    HWND styles = AddControl(dialog, WC_COMBOBOX, u"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_GROUP, 220, 28, 130, 120, cmb2);
    for (const char16_t* style : kStyles) SendMessage(styles, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(style));

    AddControl(dialog, WC_STATIC, u"Size:", SS_LEFT, 360, 8, 90, 18, -1);
    HWND sizes =
        AddControl(dialog, WC_COMBOBOX, u"", CBS_DROPDOWN | WS_TABSTOP | WS_GROUP, 360, 28, 90, 220, cmb3);
    for (int size : kSizes) {
        if ((cf.Flags & CF_LIMITSIZE) && (size < cf.nSizeMin || size > cf.nSizeMax)) continue;
        SendMessage(sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(NumberText(size).c_str()));
    }

    if (effects) {
        AddControl(dialog, WC_BUTTON, u"Effects", BS_GROUPBOX, 10, 70, 200, 150, -1);
        AddControl(dialog, WC_BUTTON, u"Strikeout", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 20, 92, 180, 22, chx1);
        AddControl(dialog, WC_BUTTON, u"Underline", BS_AUTOCHECKBOX | WS_TABSTOP, 20, 118, 180, 22, chx2);
        AddControl(dialog, WC_STATIC, u"Colour:", SS_LEFT, 20, 150, 180, 18, -1);
        HWND colours =
            AddControl(dialog, WC_COMBOBOX, u"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_GROUP, 20, 170, 180, 220, cmb4);
        const COLORREF start = cf.rgbColors & 0xFFFFFF;
        LRESULT chosen = -1;
        for (const NamedColour& c : kColours) {
            const LRESULT at = SendMessage(colours, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.name));
            SendMessage(colours, CB_SETITEMDATA, static_cast<WPARAM>(at), c.colour);
            if (c.colour == start) chosen = at;
        }
        if (chosen < 0) { // a colour of its own is offered as it is
            chosen = SendMessage(colours, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Custom"));
            SendMessage(colours, CB_SETITEMDATA, static_cast<WPARAM>(chosen), start);
        }
        SendMessage(colours, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    }
    AddControl(dialog, WC_BUTTON, u"Sample", BS_GROUPBOX, 220, 70, 230, 150, kSampleId);
    AddControl(dialog, WC_BUTTON, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, kFontWidth - 190, kFontHeight - 44, 80, 28,
               IDOK);
    AddControl(dialog, WC_BUTTON, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, kFontWidth - 100, kFontHeight - 44, 80, 28, IDCANCEL);

    // The starting font.
    int style = 0;
    if ((cf.Flags & CF_INITTOLOGFONTSTRUCT) && cf.lpLogFont) {
        const LOGFONTW& lf = *cf.lpLogFont;
        const std::u16string face = FaceOf(lf);
        LRESULT found = face.empty() ? CB_ERR
                                     : SendMessage(faces, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                   reinterpret_cast<LPARAM>(face.c_str()));
        if (found < 0 && face.size() == LF_FACESIZE - 1) // a longer family cut to fit the structure
            found = SendMessage(faces, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(face.c_str()));
        if (found >= 0) SendMessage(faces, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
        else SetWindowText(faces, face.c_str());
        style = (lf.lfWeight >= 600 ? 2 : 0) | (lf.lfItalic ? 1 : 0);
        if (lf.lfHeight != 0) {
            const long long pixels = std::llabs(static_cast<long long>(lf.lfHeight));
            const long long points = (pixels * 72 + run.dpi / 2) / run.dpi;
            SetWindowText(sizes, NumberText(points).c_str());
        }
        if (effects) {
            SendMessage(GetDlgItem(dialog, chx1), BM_SETCHECK, lf.lfStrikeOut ? BST_CHECKED : BST_UNCHECKED, 0);
            SendMessage(GetDlgItem(dialog, chx2), BM_SETCHECK, lf.lfUnderline ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    SendMessage(styles, CB_SETCURSEL, static_cast<WPARAM>(style), 0);
}

// Fills the structure from the dialog; false (with the offending field focused) when the face or
// the size cannot be taken.
bool CollectFont(HWND dialog, FontRun& run)
{
    CHOOSEFONTW& cf = *run.choose;
    const std::u16string face = ReadText(dialog, cmb1);
    HWND faces = GetDlgItem(dialog, cmb1);
    if ((cf.Flags & CF_FORCEFONTEXIST) &&
        (face.empty() || SendMessage(faces, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(face.c_str())) < 0)) {
        SetFocus(faces);
        return false;
    }
    const std::u16string sizeText = ReadText(dialog, cmb3);
    int tenths = 0;
    const bool noSize = sizeText.find_first_not_of(u' ') == std::u16string::npos;
    if (!noSize && (!ParseTenths(sizeText, &tenths) || tenths == 0 ||
                    ((cf.Flags & CF_LIMITSIZE) && (tenths < cf.nSizeMin * 10 || tenths > cf.nSizeMax * 10)))) {
        SetFocus(GetDlgItem(dialog, cmb3));
        return false;
    }
    const int style = CurrentStyle(dialog);
    LOGFONTW& lf = *cf.lpLogFont;
    if (!noSize) lf.lfHeight = -PixelsOf(tenths, run.dpi);
    lf.lfWeight = (style & 2) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (style & 1) ? 1 : 0;
    if (cf.Flags & CF_EFFECTS) {
        lf.lfStrikeOut = IsChecked(dialog, chx1) ? 1 : 0;
        lf.lfUnderline = IsChecked(dialog, chx2) ? 1 : 0;
        cf.rgbColors = CurrentColour(dialog, run);
    }
    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
    std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
    cf.iPointSize = noSize ? 0 : tenths;
    cf.Flags = noSize ? (cf.Flags | CF_NOSIZESEL) : (cf.Flags & ~CF_NOSIZESEL);
    cf.nFontType = static_cast<WORD>(SCREEN_FONTTYPE | ((style & 2) ? BOLD_FONTTYPE : REGULAR_FONTTYPE) |
                                     ((style & 1) ? ITALIC_FONTTYPE : 0));
    return true;
}

void PaintFontSample(HWND dialog, const FontRun& run)
{
    PaintDialog(dialog, [&](gp::Graphics& g, const RECT& client) {
        g.FillRectangle(0xFFF0F0F0, gp::RectF{0, 0, static_cast<float>(client.right), static_cast<float>(client.bottom)});
        gp::Font font{ReadText(dialog, cmb1), 12.0f, gp::FontStyleRegular};
        int tenths = 0;
        if (ParseTenths(ReadText(dialog, cmb3), &tenths) && tenths > 0) font.size = std::min(tenths, 480) / 10.0f;
        const int style = CurrentStyle(dialog);
        if (style & 2) font.style |= gp::FontStyleBold;
        if (style & 1) font.style |= gp::FontStyleItalic;
        COLORREF colour = 0;
        if (run.choose->Flags & CF_EFFECTS) {
            if (IsChecked(dialog, chx1)) font.style |= gp::FontStyleStrikeout;
            if (IsChecked(dialog, chx2)) font.style |= gp::FontStyleUnderline;
            colour = CurrentColour(dialog, run);
        }
        gp::StringFormat format;
        format.alignment = gp::StringAlignmentCenter;
        format.lineAlignment = gp::StringAlignmentCenter;
        format.flags = gp::StringFormatFlagsNoWrap;
        const gp::ARGB argb = 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
        g.DrawString(u"AaBbYyZz", -1, font, gp::RectF{230, 92, 210, 118}, format, argb);
    });
}

INT_PTR FontProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* run = reinterpret_cast<FontRun*>(GetWindowLongPtr(dialog, DWLP_USER));
    const bool hooked = run && (run->choose->Flags & CF_ENABLEHOOK) && run->choose->lpfnHook;
    if (message == WM_INITDIALOG) {
        run = reinterpret_cast<FontRun*>(lParam);
        SetWindowLongPtr(dialog, DWLP_USER, lParam);
        BuildFontDialog(dialog, *run);
        SetFocus(GetDlgItem(dialog, cmb1));
        RequestScript(dialog);
        if ((run->choose->Flags & CF_ENABLEHOOK) && run->choose->lpfnHook)
            run->choose->lpfnHook(dialog, message, wParam, reinterpret_cast<LPARAM>(run->choose));
        return FALSE;
    }
    if (!run) return FALSE;
    if (hooked && run->choose->lpfnHook(dialog, message, wParam, lParam) != 0) return TRUE;
    if (HandleScriptRequest(dialog, message, run->choose->hwndOwner, CommonDialogKind::Font)) return TRUE;
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            if (CollectFont(dialog, *run)) EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        default:
            InvalidateRect(dialog, nullptr, true); // the sample follows every change
            return TRUE;
        }
    case WM_PAINT: PaintFontSample(dialog, *run); return TRUE;
    default: return FALSE;
    }
}

} // namespace
} // namespace dialogs

BOOL ChooseFontW(CHOOSEFONTW* choose)
{
    if (!choose || choose->lStructSize != sizeof(CHOOSEFONTW) || !choose->lpLogFont ||
        (choose->Flags & (CF_ENABLETEMPLATE | CF_ENABLETEMPLATEHANDLE)) ||
        (choose->hwndOwner && !IsWindow(choose->hwndOwner)) ||
        ((choose->Flags & CF_LIMITSIZE) && choose->nSizeMin > choose->nSizeMax)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dialogs::FontRun run;
    run.choose = choose;
    run.dpi = dialogs::ScreenDpi();
    const INT_PTR result = dialogs::RunModal(choose->hwndOwner, u"Font", SIZE{dialogs::kFontWidth, dialogs::kFontHeight}, 0,
                                             dialogs::FontProc, reinterpret_cast<LPARAM>(&run));
    return result == 1 ? TRUE : FALSE;
}

} // namespace kpl
