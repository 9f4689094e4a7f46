// The message box object: flag words to boxes and results, captions, the owner (a hidden one
// when none is given), the shared hook of nested boxes, and the title before and during a run.
#include <algorithm>
#include <atomic>
#include <thread>

#include "FramekitTest.h"
#include "KWSMessageWindowImpl.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kpl/msgbox.h"

using namespace kpl;

namespace {

KDKPtr<KWSMessageWindow> MakeBox(const char16_t* title, const char16_t* text, uint32_t flags)
{
    KDKPtr<KWSMessageWindow> box;
    EXPECT_TRUE(Framekit::host->Factory()->CreateMessageWindow(title, text, flags, &box));
    return box;
}

std::u16string Text(KWSWindow* window)
{
    KDKPtr<KOSString> s;
    if (!window->GetText(&s)) return u"<none>";
    return std::u16string(s->GetBuffer(), s->GetLength());
}

class MessageWindow : public ::testing::Test {
protected:
    void TearDown() override { SetMessageBoxScript(nullptr); }
};

} // namespace

TEST_F(MessageWindow, FlagWordsGiveTheBoxStyle)
{
    struct Case {
        uint32_t flags;
        UINT style;
    };
    const Case cases[] = {
        {0, MB_OK},
        {KWS_MESSAGE_YES | KWS_MESSAGE_NO, MB_YESNO},
        {KWS_MESSAGE_OK | KWS_MESSAGE_CANCEL | KWS_MESSAGE_YES, MB_OKCANCEL},
        {KWS_MESSAGE_CANCEL, MB_OK},
        {KWS_MESSAGE_YES | KWS_MESSAGE_CANCEL, MB_YESNOCANCEL},
        {KWS_MESSAGE_OK | KWS_MESSAGE_INFORMATION | KWS_MESSAGE_ERROR, MB_OK | MB_ICONINFORMATION},
        {KWS_MESSAGE_QUESTION | KWS_MESSAGE_WARNING, MB_ICONQUESTION},
        {KWS_MESSAGE_WARNING, MB_ICONWARNING},
        {KWS_MESSAGE_ERROR, MB_ICONERROR},
    };
    for (const Case& c : cases) EXPECT_EQ(KWSMessageWindowImpl::StyleOf(c.flags), c.style) << c.flags;
    EXPECT_EQ(KWSMessageWindowImpl::CaptionOf(u"&Open..."), u"Open");
    EXPECT_EQ(KWSMessageWindowImpl::CaptionOf(u"a\nb"), u"a\r\nb");
    EXPECT_EQ(KWSMessageWindowImpl::CaptionOf(u""), u"");
}

TEST_F(MessageWindow, AnswersBecomeResultsAndNeverZero)
{
    struct Case {
        uint32_t flags;
        int answer;
        uint32_t result;
    };
    const Case cases[] = {
        {0, IDOK, KWS_MESSAGE_OK},
        {0, IDCANCEL, KWS_MESSAGE_OK}, // a lone OK box gives 1 however it is closed
        {KWS_MESSAGE_YES | KWS_MESSAGE_NO, IDYES, KWS_MESSAGE_YES},
        {KWS_MESSAGE_YES | KWS_MESSAGE_NO, IDNO, KWS_MESSAGE_NO},
        {KWS_MESSAGE_OK | KWS_MESSAGE_CANCEL, IDCANCEL, KWS_MESSAGE_CANCEL},
        {KWS_MESSAGE_YES | KWS_MESSAGE_CANCEL, IDCANCEL, KWS_MESSAGE_CANCEL},
        {KWS_MESSAGE_YES | KWS_MESSAGE_NO, IDCANCEL, KWS_MESSAGE_CANCEL}, // refused answer: the box failed
    };
    for (const Case& c : cases) {
        SetMessageBoxScript([&](const MessageBoxRequest&) { return c.answer; });
        EXPECT_EQ(MakeBox(u"t", u"m", c.flags)->DoModal(nullptr), c.result) << c.flags << " " << c.answer;
    }
}

TEST_F(MessageWindow, WithoutAnOwnerTheBoxIsSystemModalOverAHiddenOwnerThatGoesAfterwards)
{
    HWND hidden = nullptr;
    UINT type = 0;
    std::u16string shownTitle;
    KDKPtr<KWSMessageWindow> box = MakeBox(u"&Save...", u"Saved.", KWS_MESSAGE_OK);
    SetMessageBoxScript([&](const MessageBoxRequest& r) {
        hidden = r.owner;
        type = r.type;
        EXPECT_FALSE(IsWindowVisible(r.owner));
        char16_t cls[64] = {};
        GetClassName(r.owner, cls, 64);
        EXPECT_EQ(std::u16string(cls), KWSWindowCoreImpl::DefaultClassName());
        shownTitle = Text(box.Get()); // the box's own caption while it runs
        return IDOK;
    });
    EXPECT_EQ(box->DoModal(nullptr), KWS_MESSAGE_OK);
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(IsWindow(hidden));
    EXPECT_EQ(shownTitle, u"Save");
    EXPECT_EQ(Text(box.Get()), u"&Save..."); // back without a window: the stored title
}

TEST_F(MessageWindow, WithAnOwnerTheOwnerIsDisabledWhileItRuns)
{
    KWSWindow* owner = MakeWindow(100, 100, 400, 300);
    const HWND ownerHandle = CoreOf(owner)->GetHandle();
    bool enabledMeanwhile = true;
    RECT boxRect{}, ownerRect{};
    SetMessageBoxScript([&](const MessageBoxRequest& r) {
        EXPECT_EQ(r.owner, ownerHandle);
        enabledMeanwhile = IsWindowEnabled(ownerHandle);
        GetWindowRect(r.box, &boxRect);
        GetWindowRect(ownerHandle, &ownerRect);
        return IDYES;
    });
    KDKPtr<KWSMessageWindow> box = MakeBox(u"Question", u"Go on?", KWS_MESSAGE_YES | KWS_MESSAGE_NO);
    EXPECT_EQ(box->DoModal(owner), KWS_MESSAGE_YES);
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(ownerHandle));
    EXPECT_NEAR((boxRect.left + boxRect.right) / 2, (ownerRect.left + ownerRect.right) / 2, 2);
    owner->Release();
    Drain();
}

TEST_F(MessageWindow, IsARegisteredWindowWhoseListenersSeeTheBoxStartAndEnd)
{
    KWSWindow* owner = MakeWindow(100, 100, 400, 300);
    KDKPtr<KWSMessageWindow> box = MakeBox(u"Title", u"Text", KWS_MESSAGE_OK | KWS_MESSAGE_CANCEL);
    KDKPtr<KWSMessageWindow> other = MakeBox(u"Other", u"Text", 0);
    EXPECT_NE(box->GetID(), other->GetID());
    EXPECT_FALSE(box->IsVisible()); // no window before the run
    EventLog log;
    ASSERT_TRUE(box->AddListener(log.listener.Get()));
    bool visibleMeanwhile = false;
    std::vector<Seen> atStart;
    HWND shown = nullptr;
    SetMessageBoxScript([&](const MessageBoxRequest& r) {
        shown = r.box;
        atStart = log.Take(KWS_FAMILY_STATE);
        visibleMeanwhile = box->IsVisible(); // the object's operations act on the box's window
        EXPECT_TRUE(box->SetText(u"Renamed"));
        // The box's own close box stays the box's: no close request of the window system.
        SendMessage(r.box, WM_CLOSE, 0, 0);
        return 0;
    });
    EXPECT_EQ(box->DoModal(owner), KWS_MESSAGE_CANCEL);
    ASSERT_NE(shown, nullptr);
    const Seen initialised{KWS_FAMILY_STATE, KWS_STATE_DIALOG_INITIALISED};
    EXPECT_EQ(std::count(atStart.begin(), atStart.end(), initialised), 1);
    EXPECT_TRUE(visibleMeanwhile);
    const std::vector<Seen> after = log.Take(KWS_FAMILY_STATE);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), (Seen{KWS_FAMILY_STATE, KWS_STATE_DESTROYED}));
    EXPECT_TRUE(log.Take(KWS_FAMILY_CLOSE).empty());
    EXPECT_EQ(KWSWindowCoreImpl::FindCore(shown), nullptr);
    EXPECT_FALSE(box->IsVisible()); // back without a window
    EXPECT_EQ(Text(box.Get()), u"Renamed");

    // A second run adopts its new box the same way.
    SetMessageBoxScript([&](const MessageBoxRequest&) { return IDOK; });
    EXPECT_EQ(box->DoModal(owner), KWS_MESSAGE_OK);
    const std::vector<Seen> second = log.Take(KWS_FAMILY_STATE);
    EXPECT_EQ(std::count(second.begin(), second.end(), initialised), 1);
    EXPECT_EQ(second.back(), (Seen{KWS_FAMILY_STATE, KWS_STATE_DESTROYED}));
    box->RemoveListener(log.listener.Get());
    owner->Release();
    Drain();
}

TEST_F(MessageWindow, NestedBoxesShareOneHookUntilTheOuterReturns)
{
    KDKPtr<KWSMessageWindow> outer = MakeBox(u"outer", u"o", 0);
    KDKPtr<KWSMessageWindow> inner = MakeBox(u"inner", u"i", 0);
    int depth = 0;
    std::vector<std::pair<int, bool>> seen; // running count, hook installed
    SetMessageBoxScript([&](const MessageBoxRequest&) {
        seen.emplace_back(KWSMessageWindowImpl::RunningCount(), KWSMessageWindowImpl::IsHookInstalled());
        if (depth++ == 0) {
            EXPECT_EQ(inner->DoModal(nullptr), KWS_MESSAGE_OK);
            seen.emplace_back(KWSMessageWindowImpl::RunningCount(), KWSMessageWindowImpl::IsHookInstalled());
        }
        return IDOK;
    });
    EXPECT_EQ(outer->DoModal(nullptr), KWS_MESSAGE_OK);
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {1, true}}));
    EXPECT_FALSE(KWSMessageWindowImpl::IsHookInstalled());
}

TEST_F(MessageWindow, SettingsChangeTheNextRunAndAreReadFromAnyThread)
{
    KDKPtr<KWSMessageWindow> box = MakeBox(u"First", nullptr, 0);
    EXPECT_EQ(Text(box.Get()), u"First");
    EXPECT_EQ(box->GetType(), static_cast<uint32_t>(KWS_TYPE_MESSAGE));
    KDKPtr<KOSString> text;
    ASSERT_TRUE(box->GetMessageText(&text));
    EXPECT_EQ(text->GetLength(), 0u);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        box->SetText(u"Second");
        box->SetMessageText(u"body");
        box->SetFlags(KWS_MESSAGE_YES | KWS_MESSAGE_NO);
        done = true;
    });
    while (!done) FramekitHost::Pump(5); // the GUI thread serves the worker's calls
    worker.join();
    MessageBoxRequest asked{};
    SetMessageBoxScript([&](const MessageBoxRequest& r) {
        asked = r;
        return IDNO;
    });
    EXPECT_EQ(box->DoModal(nullptr), KWS_MESSAGE_NO);
    EXPECT_EQ(asked.caption, u"Second");
    EXPECT_EQ(asked.text, u"body");
    EXPECT_EQ(asked.type & 0xF, MB_YESNO);
    KDKPtr<KWSModalWindow> modal;
    EXPECT_TRUE(box->QueryInterface(&IID_KWSModalWindow, reinterpret_cast<void**>(&modal)));
}

TEST_F(MessageWindow, SdkMessageBoxRunsABoxOfTheWindowFactory)
{
    ASSERT_FALSE(KDKWindowFactory.IsValid());
    EXPECT_EQ(KDKMessageBox(nullptr, u"t", u"m", 0), 0u); // no window system attached
    KDKWindowFactory = Framekit::host->Factory();
    SetMessageBoxScript([](const MessageBoxRequest& r) {
        EXPECT_EQ(r.caption, u"Delete");
        EXPECT_EQ(r.text, u"Delete the page?");
        return IDYES;
    });
    EXPECT_EQ(KDKMessageBox(nullptr, u"Delete", u"Delete the page?", KWS_MESSAGE_YES | KWS_MESSAGE_NO),
              KWS_MESSAGE_YES);
    KDKWindowFactory.Release();
}
