// Button windows: clicks become command or check events, the check state, the pictures of a
// toggle button, and the group box's label.
#include <array>

#include "FramekitTest.h"
#include "KWSButtonWindowImpl.h"
#include "KWSControlHelpers.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/display.h"
#include "kws/KWSButtonWindow.h"

using namespace kpl;

namespace {

KDKPtr<KGSImage> MakeImage(uint32_t width, uint32_t height, uint32_t colour)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
    KDKPtr<KGSBitmapImage> image;
    EXPECT_TRUE(KWSGraphicsFactory()->CreateBitmapImage(width, height, pixels.data(), &image));
    return KDKPtr<KGSImage>(image.Get());
}

void ClickAt(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    Mouse(0, x, y);
    Mouse(MOUSEEVENTF_LEFTDOWN, x, y);
    Mouse(MOUSEEVENTF_LEFTUP, x, y);
    Drain();
}

struct ButtonFixture : ::testing::Test {
    void SetUp() override
    {
        parent = MakeWindow(100, 100, 300, 200);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override
    {
        for (KWSWindow* w : made) w->Release();
        if (parent != nullptr) parent->Release();
        Drain();
    }

    enum class Kind { Push, Check, Radio };
    KWSButtonWindow* Make(Kind kind, uint16_t command, const char16_t* text = u"Go", uint32_t style = KWS_STYLE_VISIBLE)
    {
        KWSWindowFactory* f = Framekit::host->Factory();
        KWSWindow* w = nullptr;
        bool made_ = false;
        switch (kind) {
        case Kind::Push: made_ = f->CreateButtonWindow(u"b", 10, 10, 80, 30, style, 0, parent, command, text, &w); break;
        case Kind::Check: made_ = f->CreateCheckBoxWindow(u"b", 10, 10, 80, 30, style, 0, parent, command, text, &w); break;
        case Kind::Radio: made_ = f->CreateRadioButtonWindow(u"b", 10, 10, 80, 30, style, 0, parent, command, text, &w); break;
        }
        EXPECT_TRUE(made_);
        return Adopt(w);
    }
    KWSButtonWindow* Adopt(KWSWindow* w)
    {
        if (w == nullptr) return nullptr;
        made.push_back(w);
        KWSButtonWindow* button = nullptr;
        EXPECT_TRUE(w->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&button)));
        if (button != nullptr) button->Release(); // borrowed: `made` holds the window
        w->AddListener(log.listener.Get());
        Drain();
        log.Clear();
        return button;
    }

    KWSWindow* parent = nullptr;
    std::vector<KWSWindow*> made;
    EventLog log;
};

} // namespace

TEST_F(ButtonFixture, APushButtonClickCastsItsCommandId)
{
    KWSButtonWindow* button = Make(Kind::Push, 0x1234);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetType(), static_cast<uint32_t>(KWS_TYPE_PUSH_BUTTON));
    EXPECT_EQ(button->GetCommandID(), 0x1234);
    const HWND hwnd = CoreOf(button)->GetWindowHandle();
    ClickAt(hwnd);
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), (std::vector<Seen>{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 0x1234}}));

    button->SetCommandID(0x10);
    EXPECT_EQ(button->GetCommandID(), 0x10);
    ClickAt(hwnd);
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), (std::vector<Seen>{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 0x10}}));
    // The parent casts nothing of its own for its child's click.
    EXPECT_FALSE(button->IsChecked());
}

TEST_F(ButtonFixture, ClickingACheckBoxFlipsItAndCastsCheck)
{
    KWSButtonWindow* box = Make(Kind::Check, 0x300);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->IsChecked());
    ClickAt(CoreOf(box)->GetWindowHandle());
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(log.Take(KWS_FAMILY_CHECK), (std::vector<Seen>{{KWS_FAMILY_CHECK, 0}}));
    EXPECT_TRUE(log.Take(KWS_FAMILY_COMMAND).empty());
    ClickAt(CoreOf(box)->GetWindowHandle());
    EXPECT_FALSE(box->IsChecked());
}

// SetChecked answers whether the state changed; only a change casts the check event.
TEST_F(ButtonFixture, SetCheckedCastsOnlyOnAChange)
{
    struct Case {
        Kind kind;
        std::vector<bool> results; // SetChecked(true), SetChecked(true), SetChecked(false)
    };
    const Case cases[] = {
        {Kind::Check, {true, false, true}},
        {Kind::Radio, {true, false, true}},
        {Kind::Push, {false, false, false}},
    };
    for (const Case& c : cases) {
        KWSButtonWindow* button = Make(c.kind, 0x400);
        ASSERT_NE(button, nullptr);
        const bool values[] = {true, true, false};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(button->SetChecked(values[i]), c.results[i]) << static_cast<int>(c.kind) << " call " << i;
            Drain();
            EXPECT_EQ(log.Take(KWS_FAMILY_CHECK).size(), c.results[i] ? 1u : 0u)
                << static_cast<int>(c.kind) << " call " << i;
        }
    }
}

TEST_F(ButtonFixture, AToggleButtonKeepsCopiesOfItsPicturesAndItsOwnCheck)
{
    KDKPtr<KGSImage> normal = MakeImage(16, 12, 0xFF0000FF);
    KDKPtr<KGSImage> pressed = MakeImage(16, 12, 0xFFFF0000);
    KWSWindow* w = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateToggleButtonWindow(u"t", 10, 10, 80, 30, KWS_STYLE_VISIBLE, 0, parent,
                                                                    0x77, u"Pen", normal.Get(), pressed.Get(),
                                                                    nullptr, nullptr, &w));
    KWSButtonWindow* toggle = Adopt(w);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->GetType(), static_cast<uint32_t>(KWS_TYPE_TOGGLE_BUTTON));

    KDKPtr<KGSImage> got;
    ASSERT_TRUE(toggle->GetDefaultImage(&got));
    EXPECT_NE(got.Get(), normal.Get());
    EXPECT_EQ(got->GetWidth(), 16u);
    EXPECT_EQ(got->GetHeight(), 12u);
    KDKPtr<KGSImage> again;
    ASSERT_TRUE(toggle->GetDefaultImage(&again));
    EXPECT_NE(again.Get(), got.Get()); // every request hands out a new copy
    KGSImage* untouched = reinterpret_cast<KGSImage*>(0x1);
    EXPECT_FALSE(toggle->GetCheckedImage(&untouched));
    EXPECT_EQ(untouched, reinterpret_cast<KGSImage*>(0x1));

    // Without a default picture SetImages changes nothing (and still answers true).
    EXPECT_TRUE(toggle->SetImages(nullptr, nullptr, MakeImage(4, 4, 0xFF00FF00).Get(), nullptr));
    ASSERT_TRUE(toggle->GetPressedImage(&got));
    EXPECT_FALSE(toggle->GetCheckedImage(&untouched));
    EXPECT_TRUE(toggle->SetImages(MakeImage(8, 8, 0xFF00FF00).Get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(toggle->GetDefaultImage(&got));
    EXPECT_EQ(got->GetWidth(), 8u);
    EXPECT_FALSE(toggle->GetPressedImage(&untouched));

    // Its check is its own: a click gives the command and leaves the check alone.
    EXPECT_TRUE(toggle->SetChecked(true));
    EXPECT_TRUE(toggle->IsChecked());
    Drain();
    EXPECT_EQ(log.Take(KWS_FAMILY_CHECK).size(), 1u);
    ClickAt(CoreOf(toggle)->GetWindowHandle());
    EXPECT_TRUE(toggle->IsChecked());
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), (std::vector<Seen>{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 0x77}}));
    EXPECT_TRUE(log.Take(KWS_FAMILY_CHECK).empty());
}

TEST_F(ButtonFixture, APushButtonHasNoPictures)
{
    KWSButtonWindow* button = Make(Kind::Push, 1);
    ASSERT_NE(button, nullptr);
    KGSImage* untouched = nullptr;
    EXPECT_FALSE(button->GetDefaultImage(&untouched));
    EXPECT_TRUE(button->SetImages(MakeImage(4, 4, 0xFF000000).Get(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(button->GetDefaultImage(&untouched));
    EXPECT_EQ(untouched, nullptr);
}

TEST_F(ButtonFixture, AGroupBoxIsATextWindowWithACleanedLabel)
{
    KWSWindow* group = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateGroupBoxWindow(u"g", 5, 5, 200, 100, KWS_STYLE_VISIBLE, 0, parent,
                                                                u"&Options...", &group));
    made.push_back(group);
    EXPECT_EQ(group->GetType(), static_cast<uint32_t>(KWS_TYPE_GROUP_BOX));
    void* face = nullptr;
    EXPECT_FALSE(group->QueryInterface(&IID_KWSButtonWindow, &face));
    KWSTextWindow* text = nullptr;
    ASSERT_TRUE(group->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&text)));
    KDKPtr<KOSString> shown;
    ASSERT_TRUE(text->GetWindowText(&shown));
    EXPECT_EQ(std::u16string(shown->GetBuffer()), u"Options");
    text->SetWindowText(nullptr); // skipped entirely
    ASSERT_TRUE(text->GetWindowText(&shown));
    EXPECT_EQ(std::u16string(shown->GetBuffer()), u"Options");
    text->Release();
}

TEST_F(ButtonFixture, AToolTipButtonShowsNoLabel)
{
    KWSButtonWindow* button = Make(Kind::Push, 5, u"Saves the page", KWS_STYLE_VISIBLE | KWS_BUTTON_TOOL_TIP);
    ASSERT_NE(button, nullptr);
    KDKPtr<KOSString> shown;
    ASSERT_TRUE(button->GetWindowText(&shown));
    EXPECT_EQ(std::u16string(shown->GetBuffer()), u"");
}

// The face of a toggle button: the picture 6 pixels from the left with a label 6 pixels beyond
// it, or centred without a label; signed centring lets a large picture overhang evenly.
TEST(ButtonFace, LayOutPictureAndLabel)
{
    const RECT item{0, 0, 100, 30};
    auto labelled = KWSButtonWindowImpl::LayOutFace(item, 16, 16, true, true);
    EXPECT_EQ(labelled.picture.left, 6);
    EXPECT_EQ(labelled.picture.right, 6 + 22);
    EXPECT_EQ(labelled.picture.top, (30 - 22) / 2);
    ASSERT_TRUE(labelled.hasLabel);
    EXPECT_EQ(labelled.label.left, 22 + 12);
    auto centred = KWSButtonWindowImpl::LayOutFace(item, 16, 16, false, false);
    EXPECT_FALSE(centred.hasLabel);
    EXPECT_EQ(centred.picture.left, (100 - 16) / 2);
    auto large = KWSButtonWindowImpl::LayOutFace(RECT{0, 0, 20, 20}, 40, 40, false, false);
    EXPECT_EQ(large.picture.left, -10);
    EXPECT_EQ(large.picture.top, -10);
}

// A toggle button with only a default picture and a label: the picture box is the picture
// grown by 6 and starts 6 pixels from the left; the picture is centred in it. Disabled, the
// picture turns grey.
TEST_F(ButtonFixture, AToggleButtonDrawsItsPictureBesideItsLabel)
{
    KDKPtr<KGSImage> red = MakeImage(16, 16, 0xFFFF0000);
    KWSWindow* w = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateToggleButtonWindow(u"t", 10, 10, 100, 30, KWS_STYLE_VISIBLE, 0,
                                                                    parent, 1, u"Pen", red.Get(), nullptr, nullptr,
                                                                    nullptr, &w));
    KWSButtonWindow* toggle = Adopt(w);
    ASSERT_NE(toggle, nullptr);
    const HWND top = CoreOf(parent)->GetHandle();
    auto pixel = [&](int x, int y) {
        UpdateWindow(top);
        Drain();
        WindowImage image{};
        EXPECT_TRUE(GetWindowImage(top, &image));
        if (image.pixels == nullptr || x >= image.width || y >= image.height) return 0u;
        return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.stride / 4) + static_cast<size_t>(x)];
    };
    // Button origin (10, 10); picture box (6, 4)-(28, 26); picture (9, 7)-(25, 23).
    EXPECT_EQ(pixel(10 + 9, 10 + 7), 0xFFFF0000u);
    EXPECT_EQ(pixel(10 + 24, 10 + 22), 0xFFFF0000u);
    EXPECT_NE(pixel(10 + 8, 10 + 7), 0xFFFF0000u);
    EXPECT_NE(pixel(10 + 25, 10 + 7), 0xFFFF0000u);

    ASSERT_TRUE(toggle->SetEnabled(false));
    const uint32_t grey = pixel(10 + 16, 10 + 14);
    EXPECT_EQ((grey >> 16) & 0xFF, grey & 0xFF);
    EXPECT_EQ((grey >> 8) & 0xFF, grey & 0xFF);
    EXPECT_NE(grey, 0xFFFF0000u);
}
