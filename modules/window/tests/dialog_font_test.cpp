// The font window: the font the dialog starts from, the size limit, the style mask that the
// user's clicks widen (also in a cancelled run) and the colour that stays unset unless picked.
#include "FramekitTest.h"
#include "KWSFontWindowImpl.h"
#include "kpl/combobox.h"
#include "kpl/commdlg.h"
#include "kpl/controls.h"
#include "kpl/gdiplus.h"

using namespace kpl;

namespace {

KDKPtr<KWSFontWindow> MakeFontWindow(const std::u16string& face, float points, uint32_t colour, uint32_t style,
                                     uint32_t mask)
{
    KDKPtr<KWSFontWindow> window;
    EXPECT_TRUE(Framekit::host->Factory()->CreateFontWindow(face.c_str(), points, colour, style, mask, &window));
    return window;
}

std::u16string FontField(HWND dialog, int id)
{
    char16_t text[128] = {};
    GetWindowText(GetDlgItem(dialog, id), text, 128);
    return text;
}

bool FontBoxTicked(HWND dialog, int id)
{
    return SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Picks an item of a list as the user does: the selection, then the control's notice.
void PickFontListItem(HWND dialog, int id, const char16_t* text)
{
    HWND list = GetDlgItem(dialog, id);
    const LRESULT index = SendMessage(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    ASSERT_GE(index, 0) << "no item " << std::string(text, text + std::char_traits<char16_t>::length(text));
    SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

std::u16string FaceNameOf(KWSFontWindow* window)
{
    KDKPtr<KOSString> face;
    if (!window->GetFaceName(&face) || !face.IsValid()) return u"<none>";
    return face->GetBuffer();
}

class FontWindow : public ::testing::Test {
protected:
    void TearDown() override { SetCommonDialogScript(nullptr); }
    const std::u16string face = gdiplus::GenericSansSerifFamily();
};

} // namespace

TEST_F(FontWindow, StartFontFollowsSizeAndMaskedStyle)
{
    struct Case {
        int32_t points;
        int dpi;
        uint32_t style, mask;
        LONG height, weight;
        BYTE italic, underline, strikeout;
    };
    const Case cases[] = {
        {12, 96, 0, 0, -16, 400, 0, 0, 0},
        {-1, 96, 0, 0, 0, 400, 0, 0, 0},
        {10, 120, 0, 0, -17, 400, 0, 0, 0}, // 16.67 rounds up
        {12, 96, KWS_FONT_BOLD, 0, -16, 400, 0, 0, 0},
        {12, 96, 0xF, 0xF, -16, 700, 1, 1, 1},
        {12, 96, KWS_FONT_ITALIC | KWS_FONT_STRIKEOUT, KWS_FONT_STRIKEOUT | KWS_FONT_UNDERLINE, -16, 400, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const LOGFONTW lf = KWSFontWindowImpl::StartFont(u"Serif", c.points, c.style, c.mask, c.dpi);
        SCOPED_TRACE(testing::Message() << "points " << c.points << " style " << c.style << " mask " << c.mask);
        EXPECT_EQ(lf.lfHeight, c.height);
        EXPECT_EQ(lf.lfWeight, c.weight);
        EXPECT_EQ(lf.lfItalic, c.italic);
        EXPECT_EQ(lf.lfUnderline, c.underline);
        EXPECT_EQ(lf.lfStrikeOut, c.strikeout);
        EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(std::u16string(lf.lfFaceName), u"Serif");
    }
    const std::u16string longFace(40, u'x');
    const LOGFONTW cut = KWSFontWindowImpl::StartFont(longFace, 12, 0, 0, 96);
    EXPECT_EQ(std::u16string(cut.lfFaceName), longFace.substr(0, 31));
}

TEST_F(FontWindow, PointSizeIsLimitedBySetterOnly)
{
    KDKPtr<KWSFontWindow> window = MakeFontWindow(face, -1.0f, 0x00FFFFFF, 0, 0);
    EXPECT_EQ(window->GetType(), KWS_TYPE_FONT_DIALOG);
    EXPECT_EQ(window->GetPointSize(), -1);
    for (uint32_t given : {2000u, static_cast<uint32_t>(-1), 1639u}) {
        window->SetPointSize(given);
        EXPECT_EQ(window->GetPointSize(), 1638) << given;
    }
    window->SetPointSize(1638);
    EXPECT_EQ(window->GetPointSize(), 1638);
    window->SetFont(nullptr, 9, 0xFF123456, KWS_FONT_BOLD, KWS_FONT_BOLD | KWS_FONT_ITALIC);
    int32_t size = 0;
    uint32_t colour = 0, style = 0, mask = 0;
    KDKPtr<KOSString> name;
    ASSERT_TRUE(window->GetFont(&size, &colour, &style, &mask, &name));
    EXPECT_EQ(size, 9);
    EXPECT_EQ(colour, 0xFF123456u);
    EXPECT_EQ(style, KWS_FONT_BOLD);
    EXPECT_EQ(mask, KWS_FONT_BOLD | KWS_FONT_ITALIC);
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"");
}

TEST_F(FontWindow, UntouchedColourStaysUnsetAndAPickedOneIsOpaque)
{
    KDKPtr<KWSFontWindow> window = MakeFontWindow(face, 12.0f, 0x00FFFFFF, 0, 0);
    std::u16string shownFace, shownSize;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        shownFace = FontField(r.dialog, cmb1);
        shownSize = FontField(r.dialog, cmb3);
        return IDOK;
    });
    ASSERT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(shownFace, face);
    EXPECT_EQ(shownSize, u"12");
    EXPECT_EQ(window->GetColor(), 0x00FFFFFFu);
    EXPECT_EQ(window->GetPointSize(), 12);
    EXPECT_EQ(FaceNameOf(window.Get()), face);

    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        PickFontListItem(r.dialog, cmb4, u"Red");
        SetWindowText(GetDlgItem(r.dialog, cmb3), u"20");
        return IDOK;
    });
    ASSERT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(window->GetColor(), 0xFFFF0000u);
    EXPECT_EQ(window->GetPointSize(), 20);

    // A half-transparent colour starts as its red, green and blue and comes back opaque.
    window->SetColor(0x80204060);
    std::u16string shownColour;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        HWND list = GetDlgItem(r.dialog, cmb4);
        const LRESULT index = SendMessage(list, CB_GETCURSEL, 0, 0);
        EXPECT_EQ(static_cast<COLORREF>(SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(index), 0)),
                  RGB(0x20, 0x40, 0x60));
        shownColour = FontField(r.dialog, cmb4);
        return IDOK;
    });
    ASSERT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(shownColour, u"Custom");
    EXPECT_EQ(window->GetColor(), 0xFF204060u);
}

TEST_F(FontWindow, ClicksWidenTheMaskEvenWhenCancelled)
{
    KDKPtr<KWSFontWindow> window = MakeFontWindow(face, 12.0f, 0x00FFFFFF, KWS_FONT_BOLD, 0);
    bool strikeoutAtStart = true;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        strikeoutAtStart = FontBoxTicked(r.dialog, chx1);
        SendMessage(GetDlgItem(r.dialog, chx1), BM_CLICK, 0, 0);
        return IDCANCEL;
    });
    EXPECT_EQ(window->DoModal(nullptr), 0u);
    EXPECT_FALSE(strikeoutAtStart);
    EXPECT_EQ(window->GetFontStyleMask(), KWS_FONT_STRIKEOUT);
    EXPECT_EQ(window->GetFontStyle(), KWS_FONT_BOLD);

    // Bold outside the mask starts regular and is not returned.
    std::u16string shownStyle;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        shownStyle = FontField(r.dialog, cmb2);
        return IDOK;
    });
    ASSERT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(shownStyle, u"Regular");
    EXPECT_EQ(window->GetFontStyle(), 0u);
    EXPECT_EQ(window->GetFontStyleMask(), KWS_FONT_STRIKEOUT);

    // Changing the style list makes bold and italic meaningful; underline ticked within the mask.
    window->SetFontStyle(0, KWS_FONT_UNDERLINE);
    bool underlineAtStart = true;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        underlineAtStart = FontBoxTicked(r.dialog, chx2);
        SendMessage(GetDlgItem(r.dialog, chx2), BM_CLICK, 0, 0);
        PickFontListItem(r.dialog, cmb2, u"Bold");
        return IDOK;
    });
    ASSERT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_FALSE(underlineAtStart);
    EXPECT_EQ(window->GetFontStyleMask(), KWS_FONT_UNDERLINE | KWS_FONT_BOLD | KWS_FONT_ITALIC);
    EXPECT_EQ(window->GetFontStyle(), KWS_FONT_UNDERLINE | KWS_FONT_BOLD);
}

TEST_F(FontWindow, NoSizeGivenOpensEmptyAndAnEmptySizeComesBackAsZero)
{
    KDKPtr<KWSFontWindow> window = MakeFontWindow(face, -1.0f, 0x00FFFFFF, 0, 0);
    std::u16string shownSize = u"?";
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        shownSize = FontField(r.dialog, cmb3);
        return IDOK;
    });
    ASSERT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(shownSize, u"");
    EXPECT_EQ(window->GetPointSize(), 0);
}

TEST_F(FontWindow, AFaceThatIsNotInstalledIsRefusedUntilOneIsPicked)
{
    // Longer than the structure holds, too: had the first OK been taken, the cut face would come
    // back as the whole given face.
    const std::u16string missing = face + std::u16string(40, u'z');
    KDKPtr<KWSFontWindow> window = MakeFontWindow(missing, 12.0f, 0x00FFFFFF, 0, 0);
    std::u16string shownFace;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        shownFace = FontField(r.dialog, cmb1);
        SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        PickFontListItem(r.dialog, cmb1, face.c_str());
        return IDOK;
    });
    ASSERT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(shownFace, missing.substr(0, 31));
    EXPECT_EQ(FaceNameOf(window.Get()), face);
}
