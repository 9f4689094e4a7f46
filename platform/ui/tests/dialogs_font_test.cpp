// The font dialog on the headless display: what OK writes back, and the entries it refuses.
#include "kpl/combobox.h"
#include "kpl/commdlg.h"
#include "kpl/controls.h"
#include "kpl/gdiplus.h"
#include "ui_test_util.h"

using namespace kpl;

namespace {

class ChooseFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(uitest::kHeadlessDisplay);
        const std::u16string face = gdiplus::GenericSansSerifFamily();
        std::copy_n(face.begin(), std::min<size_t>(face.size(), 31), font.lfFaceName);
        font.lfHeight = -16;
        font.lfWeight = FW_NORMAL;
        choose.lStructSize = sizeof(choose);
        choose.lpLogFont = &font;
        choose.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_FORCEFONTEXIST;
        choose.rgbColors = RGB(0, 0, 128);
    }
    void TearDown() override { SetCommonDialogScript(nullptr); }

    LOGFONTW font{};
    CHOOSEFONTW choose{};
};

std::u16string TextOf(HWND dialog, int id)
{
    char16_t text[64] = {};
    GetWindowText(GetDlgItem(dialog, id), text, 64);
    return text;
}

void Press(HWND dialog, int id) { SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

TEST_F(ChooseFontTest, OkWritesTheFontBackAndRefusesWhatItCannotTake)
{
    std::u16string startSize, startColour;
    int written = 0; // OKs that wrote the structure before the last one
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        EXPECT_EQ(r.kind, CommonDialogKind::Font);
        startSize = TextOf(r.dialog, cmb3);
        startColour = TextOf(r.dialog, cmb4);
        HWND size = GetDlgItem(r.dialog, cmb3);
        for (const char16_t* refused : {u"abc", u"0", u"1.2.3"}) {
            SetWindowText(size, refused);
            Press(r.dialog, IDOK);
            written += choose.iPointSize != 0 || GetFocus() != FindWindowEx(size, nullptr, WC_EDIT, nullptr);
        }
        HWND face = GetDlgItem(r.dialog, cmb1);
        SetWindowText(face, u"No Such Face Installed");
        SetWindowText(size, u"10.5");
        Press(r.dialog, IDOK);
        written += choose.iPointSize != 0;
        SendMessage(face, CB_SETCURSEL, 0, 0);
        SendMessage(GetDlgItem(r.dialog, cmb2), CB_SETCURSEL, 3, 0); // Bold Italic
        SendMessage(GetDlgItem(r.dialog, chx2), BM_CLICK, 0, 0);
        return IDOK;
    });
    ASSERT_TRUE(ChooseFontW(&choose));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(startSize, u"12");
    EXPECT_EQ(startColour, u"Navy");
    EXPECT_EQ(choose.iPointSize, 105);
    EXPECT_EQ(font.lfHeight, -14);
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    EXPECT_EQ(font.lfItalic, 1);
    EXPECT_EQ(font.lfUnderline, 1);
    EXPECT_EQ(font.lfStrikeOut, 0);
    EXPECT_EQ(choose.rgbColors, RGB(0, 0, 128));
    EXPECT_EQ(choose.Flags & CF_NOSIZESEL, 0u);
    EXPECT_EQ(choose.nFontType, SCREEN_FONTTYPE | BOLD_FONTTYPE | ITALIC_FONTTYPE);
    EXPECT_NE(std::u16string(font.lfFaceName), u"No Such Face Installed");
    EXPECT_NE(font.lfFaceName[0], 0);
}

TEST_F(ChooseFontTest, AnEmptySizeIsNoSizeAndCancelChangesNothing)
{
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        SetWindowText(GetDlgItem(r.dialog, cmb3), u" ");
        return IDOK;
    });
    ASSERT_TRUE(ChooseFontW(&choose));
    EXPECT_NE(choose.Flags & CF_NOSIZESEL, 0u);
    EXPECT_EQ(choose.iPointSize, 0);
    EXPECT_EQ(font.lfHeight, -16); // left as it was

    const LOGFONTW before = font;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        SendMessage(GetDlgItem(r.dialog, chx1), BM_CLICK, 0, 0);
        return IDCANCEL;
    });
    EXPECT_FALSE(ChooseFontW(&choose));
    EXPECT_EQ(std::memcmp(&before, &font, sizeof(font)), 0);

    CHOOSEFONTW templated = choose;
    templated.Flags |= CF_ENABLETEMPLATE;
    EXPECT_FALSE(ChooseFontW(&templated));
    CHOOSEFONTW noFont = choose;
    noFont.lpLogFont = nullptr;
    EXPECT_FALSE(ChooseFontW(&noFont));
}

} // namespace
