// The text tool bar: what its controls show for the text editor's formatting, what its buttons
// hand to the text editor, and its deferred refresh.
#include <algorithm>

#include "TextTest.h"
#include "kpl/commdlg.h"
#include "kpl/input.h"
#include "kpl/window.h"

namespace {

class ToolBarTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"ANCHOR", 200, 300, 300, 100, 0x2, 0, nullptr, &anchor));
        Editor()->ShowTextToolBar(&manager, anchor.Get());
        bar = Editor()->GetTextToolBar();
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override
    {
        bar = nullptr;
        if (anchor.IsValid()) anchor->Close();
        anchor.Release();
        TextTest::TearDown();
    }
    std::u16string ShownSize()
    {
        KWSListWindow* sizes = KSATextControlTestPeer::Sizes(bar);
        const uint16_t item = sizes->GetSelectedItem();
        if (item == KWS_NO_ITEM) return u"";
        KDKPtr<KOSString> text;
        sizes->GetItemText(item, &text);
        return KOMText(text.Get());
    }
    bool Checked(uint32_t button) { return KSATextControlTestPeer::Button(bar, button)->IsChecked(); }
    // The colour painted into the colour button's picture, read at the middle of its bar.
    uint32_t PictureBarColour()
    {
        KDKPtr<KGSImage> picture;
        if (!KSATextControlTestPeer::Button(bar, kColour)->GetDefaultImage(&picture)) return 0xDEADBEEF;
        KDKPtr<KGSBitmapImage> bitmap;
        if (!picture->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap))) return 0xDEADBEEF;
        std::vector<uint32_t> pixels(bitmap->GetWidth() * bitmap->GetHeight());
        bitmap->GetPixels(pixels.data());
        return pixels[13 * bitmap->GetWidth() + 8];
    }

    KDKPtr<KWSWindow> anchor;
    KSATextControlWindow* bar = nullptr;
};

TEST_F(ToolBarTest, TheSizeListShowsTheSizeRoundedUpWhenItIsOffered)
{
    struct Case {
        float size;
        const char16_t* shown;
    } const cases[] = {{10.5f, u"11"}, {7.2f, u"8"}, {18, u"18"}, {72, u"72"}, {13, u""}, {100, u""}};
    for (const Case& c : cases) {
        Editor()->SetFontSize(c.size);
        bar->UpdateControls();
        EXPECT_EQ(ShownSize(), c.shown) << c.size;
    }
    // A size that is not known shows nothing.
    Editor()->SetFontSize(12);
    Editor()->SetTextFormat(0x3F00, 0x0D00, nullptr, 12, 0xFF000000, 0, 0, 0, 0);
    bar->UpdateControls();
    EXPECT_EQ(ShownSize(), u"");
}

TEST_F(ToolBarTest, ChoosingASizeOrFaceSetsIt)
{
    KWSListWindow* sizes = KSATextControlTestPeer::Sizes(bar);
    ASSERT_EQ(sizes->GetItemCount(), 16);
    sizes->SetSelectedItem(sizes->GetItemID(13)); // 36
    bar->OnSelectionChanged(sizes);
    EXPECT_FLOAT_EQ(Editor()->GetFontSize(), 36);

    KWSListWindow* faces = KSATextControlTestPeer::Faces(bar);
    ASSERT_GT(faces->GetItemCount(), 0);
    const uint16_t id = faces->GetItemID(0);
    EXPECT_EQ(id, 16); // faces are numbered after the sizes
    KDKPtr<KOSString> name;
    ASSERT_TRUE(faces->GetItemText(id, &name));
    faces->SetSelectedItem(id);
    bar->OnSelectionChanged(faces);
    KDKPtr<KOSString> face;
    ASSERT_TRUE(Editor()->GetFontFace(&face));
    EXPECT_EQ(KOMText(face.Get()), KOMText(name.Get()));
}

TEST_F(ToolBarTest, SuperscriptOverSubscriptSendsOnlyTheSuperscript)
{
    Editor()->SetTextStyles(0x20 | 0x8, 0x3F);
    bar->UpdateControls();
    ASSERT_TRUE(Checked(kSub));
    KSATextControlTestPeer::Click(bar, kSuper);
    EXPECT_TRUE(Checked(kSuper));
    EXPECT_FALSE(Checked(kSub));
    EXPECT_EQ(Editor()->GetTextStyles(), 0x10u);
    const uint32_t mask = Editor()->GetTextStyleMask();
    EXPECT_EQ(mask & 0x30, 0x30u);
    EXPECT_EQ(mask & 0x8, 0u);

    // Bold clicked adds its own bit to the mask.
    Editor()->SetTextStyles(0, 0);
    bar->UpdateControls();
    KSATextControlTestPeer::Click(bar, kBold);
    EXPECT_EQ(Editor()->GetTextStyles(), 0x1u);
    EXPECT_EQ(Editor()->GetTextStyleMask(), 0x1u);
}

TEST_F(ToolBarTest, AlignmentAndBulletButtons)
{
    bar->UpdateControls();
    ASSERT_TRUE(Checked(kLeft));
    {
        TextPropertyRecorder recorder(Editor());
        KSATextControlTestPeer::Click(bar, kLeft); // already the checked one
        EXPECT_TRUE(recorder.Take().empty());
    }
    KSATextControlTestPeer::Click(bar, kRight);
    EXPECT_EQ(Editor()->GetAlignment(), 1u);
    EXPECT_TRUE(Checked(kRight));
    EXPECT_FALSE(Checked(kLeft));
    KSATextControlTestPeer::Click(bar, kCentre);
    EXPECT_EQ(Editor()->GetAlignment(), 2u);

    KSATextControlTestPeer::Click(bar, kBullet);
    EXPECT_EQ(Editor()->GetBullet(), 1u);
    KSATextControlTestPeer::Click(bar, kBullet);
    EXPECT_EQ(Editor()->GetBullet(), 0u);
    EXPECT_FALSE(Checked(kBullet));
}

TEST_F(ToolBarTest, ChangesInARowGiveOneRefreshFromTheMessageLoop)
{
    ViewTestPump();
    const uint32_t before = KSATextControlTestPeer::Refreshes(bar);
    Editor()->SetFontSize(10.5f);
    Editor()->SetTextColor(0xFFFF0000);
    Editor()->SetTextStyles(0x1, 0x1);
    EXPECT_EQ(KSATextControlTestPeer::Refreshes(bar), before); // nothing inside the setters
    ViewTestPump();
    EXPECT_EQ(KSATextControlTestPeer::Refreshes(bar), before + 1);
    EXPECT_EQ(ShownSize(), u"11");
    EXPECT_TRUE(Checked(kBold));
    ViewTestPump(); // a further command finds nothing pending
    EXPECT_EQ(KSATextControlTestPeer::Refreshes(bar), before + 1);
}

TEST_F(ToolBarTest, TheColourButtonShowsTheTextColourOrNone)
{
    Editor()->SetTextColor(0xFFFF0000);
    bar->UpdateControls();
    EXPECT_EQ(KSATextControlTestPeer::ShownColor(bar), 0xFFFF0000u);
    EXPECT_EQ(PictureBarColour(), 0xFFFF0000u);
    // Colour not known: the bar is painted fully transparent.
    Editor()->SetTextFormat(0x3F00, 0x0B00, nullptr, 12, 0xFF00FF00, 0, 0, 0, 0);
    bar->UpdateControls();
    EXPECT_EQ(KSATextControlTestPeer::ShownColor(bar), 0u);
    EXPECT_EQ(PictureBarColour() >> 24, 0u);
}

TEST_F(ToolBarTest, TheColourDialogSetsTheColourOnlyWhenConfirmed)
{
    Editor()->SetTextColor(0xFF00FF00);
    bar->UpdateControls();
    kpl::SetCommonDialogScript([](const kpl::CommonDialogRequest& r) {
        const std::pair<int, const char16_t*> fields[] = {
            {kpl::COLOR_RED, u"1"}, {kpl::COLOR_GREEN, u"2"}, {kpl::COLOR_BLUE, u"3"}};
        for (const auto& [id, text] : fields) kpl::SetWindowText(kpl::GetDlgItem(r.dialog, id), text);
        return kpl::IDCANCEL;
    });
    KSATextControlTestPeer::Click(bar, kColour);
    EXPECT_EQ(Editor()->GetTextColor(), 0xFF00FF00u);
    EXPECT_EQ(PictureBarColour(), 0xFF00FF00u);

    kpl::SetCommonDialogScript([](const kpl::CommonDialogRequest& r) {
        const std::pair<int, const char16_t*> fields[] = {
            {kpl::COLOR_RED, u"1"}, {kpl::COLOR_GREEN, u"2"}, {kpl::COLOR_BLUE, u"3"}};
        for (const auto& [id, text] : fields) kpl::SetWindowText(kpl::GetDlgItem(r.dialog, id), text);
        return kpl::IDOK;
    });
    KSATextControlTestPeer::Click(bar, kColour);
    kpl::SetCommonDialogScript(nullptr);
    EXPECT_EQ(Editor()->GetTextColor(), 0xFF010203u);
    ViewTestPump();
    EXPECT_EQ(PictureBarColour(), 0xFF010203u);
}

TEST_F(ToolBarTest, TheCloseBoxOnlyHidesIt)
{
    bool cancel = false;
    bar->OnCloseRequest(bar->GetWindow(), &cancel);
    EXPECT_TRUE(cancel);
    EXPECT_FALSE(bar->GetWindow()->IsVisible());
    Editor()->ShowTextToolBar(&manager, anchor.Get());
    EXPECT_TRUE(bar->GetWindow()->IsVisible());
}

// One row as tall as its tallest control shows, 4 pixels above and below it: a drop-down counts
// with its field, not with the room its open list takes below it.
TEST_F(ToolBarTest, ElementsStandInOneRow)
{
    KWSLayoutWindow* window = bar->GetWindow();
    float clientW = 0, clientH = 0;
    window->GetClientSize(&clientW, &clientH);
    float lastRight = 0, tallest = 0;
    for (uint32_t i = 0; i < window->GetElementCount(); ++i) {
        KDKPtr<KWSWindow> element;
        ASSERT_TRUE(window->GetElementAt(i, &element));
        float x = 0, y = 0, w = 0, h = 0;
        element->GetPosition(&x, &y);
        element->GetSize(&w, &h);
        if (element->GetType() == KWS_TYPE_DROP_DOWN) {
            float fieldW = 0;
            element->GetClientSize(&fieldW, &h);
        }
        EXPECT_FLOAT_EQ(x, lastRight + 2) << i;
        EXPECT_GE(y, 4) << i;
        EXPECT_LE(y + h, clientH - 4 + 0.5f) << i;
        lastRight = x + w;
        tallest = std::max(tallest, h);
    }
    EXPECT_FLOAT_EQ(clientW, lastRight + 2);
    EXPECT_FLOAT_EQ(clientH, tallest + 8);
    EXPECT_LT(clientH, 40);
}

} // namespace

// The bar floats beside the text being typed and never takes the focus from it: showing it again
// leaves the window the text is in active, and a window manager is told it is never activated.
TEST_F(ToolBarTest, ShowingItAgainLeavesTheTextsWindowActive)
{
    const kpl::HWND outer = kpl::FindWindow(nullptr, u"Text");
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(kpl::GetWindowLong(outer, kpl::GWL_EXSTYLE) & kpl::WS_EX_NOACTIVATE, 0);
    const kpl::HWND owner = kpl::GetWindow(outer, kpl::GW_OWNER);
    ASSERT_NE(owner, nullptr);
    for (int round = 0; round < 2; ++round) {
        kpl::SetActiveWindow(owner);
        ASSERT_EQ(kpl::GetActiveWindow(), owner);
        bar->GetWindow()->SetVisible(false);
        Editor()->ShowTextToolBar(&manager, anchor.Get());
        EXPECT_TRUE(bar->GetWindow()->IsVisible());
        EXPECT_EQ(kpl::GetActiveWindow(), owner) << "round " << round;
    }
}
