// The text window: the shown text against the window's name, line breaks, and its events.
#include "FramekitTest.h"
#include "KWSControlHelpers.h"
#include "kws/KWSTextWindow.h"

using namespace kpl;

namespace {

std::u16string TextOf(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : u"<null>"; }

struct TextWindowFixture : ::testing::Test {
    void SetUp() override
    {
        parent = MakeWindow(100, 100, 300, 200);
        ASSERT_NE(parent, nullptr);
        ASSERT_TRUE(Framekit::host->Factory()->CreateTextWindow(u"label", 10, 10, 120, 40, KWS_STYLE_VISIBLE, 0,
                                                                parent, u"one\ntwo", &window));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&text)));
        ASSERT_TRUE(window->AddListener(log.listener.Get()));
        Drain();
        log.Clear();
    }
    void TearDown() override
    {
        if (text != nullptr) text->Release();
        if (window != nullptr) window->Release();
        if (parent != nullptr) parent->Release();
        Drain();
    }

    KWSWindow* parent = nullptr;
    KWSWindow* window = nullptr;
    KWSTextWindow* text = nullptr;
    EventLog log;
};

} // namespace

TEST_F(TextWindowFixture, ShowsCrLfAndReadsBackLf)
{
    EXPECT_EQ(window->GetType(), static_cast<uint32_t>(KWS_TYPE_TEXT));
    const HWND hwnd = CoreOf(window)->GetWindowHandle();
    EXPECT_EQ(KWSReadNativeText(hwnd), u"one\r\ntwo");
    KDKPtr<KOSString> shown;
    ASSERT_TRUE(text->GetWindowText(&shown));
    EXPECT_EQ(TextOf(shown.Get()), u"one\ntwo");

    // A text of CRs alone loses them; null shows nothing.
    text->SetWindowText(u"a\r\rb\n");
    EXPECT_EQ(KWSReadNativeText(hwnd), u"a\r\rb\r\n");
    ASSERT_TRUE(text->GetWindowText(&shown));
    EXPECT_EQ(TextOf(shown.Get()), u"ab\n");
    text->SetWindowText(nullptr);
    ASSERT_TRUE(text->GetWindowText(&shown));
    EXPECT_EQ(TextOf(shown.Get()), u"");
}

TEST_F(TextWindowFixture, TheNameIsNotTheShownText)
{
    KDKPtr<KOSString> name;
    ASSERT_TRUE(window->GetText(&name));
    EXPECT_EQ(TextOf(name.Get()), u"label");
    ASSERT_TRUE(window->SetText(u"renamed"));
    ASSERT_TRUE(window->GetText(&name));
    EXPECT_EQ(TextOf(name.Get()), u"renamed");
    KDKPtr<KOSString> shown;
    ASSERT_TRUE(text->GetWindowText(&shown));
    EXPECT_EQ(TextOf(shown.Get()), u"one\ntwo");
    Drain();
    EXPECT_TRUE(log.Take(KWS_FAMILY_TEXT).empty());
}

TEST_F(TextWindowFixture, SettingTheShownTextCastsTextChangedOnly)
{
    text->SetWindowText(u"new");
    Drain();
    EXPECT_EQ(log.Take(KWS_FAMILY_TEXT), (std::vector<Seen>{{KWS_FAMILY_TEXT, 0}}));
    text->SetWindowText(u"newer");
    Drain();
    EXPECT_TRUE(log.Take(KWS_FAMILY_STATE).empty()); // no window-text event: the name did not change
}

TEST_F(TextWindowFixture, AnswersItsFacesAndHasNoElements)
{
    void* face = nullptr;
    EXPECT_FALSE(window->QueryInterface(&IID_KWSEditWindow, &face));
    EXPECT_EQ(face, nullptr);
    ASSERT_TRUE(window->QueryInterface(&IID_KWSWindow, &face));
    static_cast<KWSWindow*>(face)->Release();
    EXPECT_EQ(window->GetElementCount(), 0u);
    KWSWindow* element = nullptr;
    EXPECT_FALSE(window->GetElement(u"label", true, &element));
}

TEST_F(TextWindowFixture, AWindowThatIsGoneReadsNothing)
{
    window->AddRef();
    EXPECT_TRUE(window->Close());
    Drain();
    KOSString* untouched = reinterpret_cast<KOSString*>(0x1);
    EXPECT_FALSE(text->GetWindowText(&untouched));
    EXPECT_EQ(untouched, reinterpret_cast<KOSString*>(0x1));
    text->SetWindowText(u"ignored"); // nothing to set, and nothing fails
    window->Release();
}
