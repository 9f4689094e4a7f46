// The instant-vote window on the headless display over a recording vote view: the question each
// vote makes, the answer panel after it (its buttons, their places, the mask a button stores),
// the screen picture, the stored window position and the close request during a vote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "HeadlessWindowEnvironment.h"
#include "KSAAskWindow.h"
#include "kdk/KDKMediaFunctions.h"
#include "KSASnapPollProgram.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kos/KOSSystem.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kpl/display.h"
#include "kpl/msgbox.h"
#include "kpl/text.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

HeadlessTestCore askCore;

const bool kEnvironment = HeadlessWindowEnvironment::Add(
    askCore,
    [](HeadlessTestCore& core) {
        core.Start("snappoll", 58800, {"framekit.so", "paintkit.so"}, 2,
                   {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                    IID_KGSGraphicsManager});
    },
    u"app_snappoll.krf", true);

void Drain(uint64_t milliseconds = 50)
{
    const uint64_t end = kpl::GetTickCount64() + milliseconds;
    while (kpl::GetTickCount64() < end) {
        kpl::MSG message{};
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        kpl::MsgWaitForMultipleObjects(0, nullptr, false, 5, kpl::QS_ALLINPUT);
    }
}

// Objects the test owns: the counts are kept but never free them.
template <class I>
class Owned : public I {
public:
    uint32_t AddRef() override { return ++count; }
    uint32_t Release() override { return --count; }
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    uint32_t count = 1;
};

class FakeQuestion final : public Owned<KVMQuestion> {
public:
    explicit FakeQuestion(int32_t type) : type(type) {}
    uint32_t GetId() override { return 1; }
    int32_t GetType() override { return type; }
    bool GetText(KOSString** out) override { return *out = nullptr, false; }
    bool GetAnswers(KOSArray** out) override
    {
        *out = answers.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    bool GetCorrectAnswer(int32_t* out) override { return *out = correct.empty() ? 0 : correct.back(), true; }
    bool GetWeight(float* out) override { return *out = weight, true; }
    bool AllowsPartialCredit() override { return false; }
    bool SetType(int32_t t) override { return type = t, true; }
    bool SetText(const char16_t*) override { return true; }
    bool SetAnswers(KOSArray* a) override
    {
        answers = KDKPtr<KOSArray>(a);
        return true;
    }
    bool SetCorrectAnswer(int32_t mask) override { return correct.push_back(mask), true; }
    bool SetWeight(float w) override { return weight = w, true; }
    bool SetAllowPartialCredit(bool) override { return true; }
    bool GetImage(KGSImage** out) override { return *out = nullptr, false; }
    bool SetImage(KGSImage* i) override
    {
        image = KDKPtr<KGSImage>(i);
        return true;
    }
    bool GetSession(KVMSession** out) override { return *out = nullptr, false; }
    int32_t GetResponseCount() override { return 0; }
    bool SetResponse(KVMStudent*, int32_t, int32_t) override { return false; }
    bool GetResponse(KVMStudent*, int32_t*, int32_t*) override { return false; }
    bool GetPoints(KVMStudent*, float*, float*) override { return false; }
    bool GetAveragePoints(float*, float*) override { return false; }
    bool GetAnswerStatistics(int32_t, int32_t*, int32_t*) override { return false; }

    int32_t type;
    KDKPtr<KOSArray> answers;
    std::vector<int32_t> correct;
    float weight = 0;
    KDKPtr<KGSImage> image;
};

class FakeSession final : public Owned<KVMSession> {
public:
    uint32_t GetId() override { return 1; }
    bool GetName(KOSString** out) override { return *out = nullptr, false; }
    bool SetName(const char16_t*) override { return true; }
    bool GetDate(KOS_DATETIME*) override { return false; }
    bool GetType(int32_t*) override { return false; }
    bool SetType(int32_t) override { return true; }
    bool GetWeight(int32_t*) override { return false; }
    bool SetWeight(int32_t) override { return true; }
    bool CreateQuestion(int32_t type, KVMQuestion** out) override
    {
        questions.push_back(std::make_unique<FakeQuestion>(type));
        *out = questions.back().get();
        (*out)->AddRef();
        return true;
    }
    bool GetQuestion(uint32_t, KVMQuestion** out) override { return *out = nullptr, false; }
    bool DeleteQuestion(KVMQuestion*) override { return false; }
    bool GetQuestions(KOSList** out, uint32_t) override { return *out = nullptr, false; }
    bool GetClass(KVMClass** out) override { return *out = nullptr, false; }
    bool GetPoints(float*, bool*) override { return false; }
    bool SetPoints(float) override { return false; }
    bool SetScore(KVMStudent*, float) override { return false; }
    bool GetScore(KVMStudent*, float*, float*, int32_t*, bool*) override { return false; }
    bool GetAverageScore(float*, float*) override { return false; }
    bool GetEventSource(KOSEventSource** out) override { return *out = nullptr, false; }

    std::vector<std::unique_ptr<FakeQuestion>> questions;
};

// The vote view's manager, recorded: the test sets its state and answers.
class RecordingManager final : public Owned<KVMVoteViewManager> {
public:
    void SetClass(KVMClass*) override {}
    bool StartSession(uint32_t) override { return false; }
    void EndSession() override {}
    bool GetSession(KVMSession** out) override
    {
        *out = session;
        if (session != nullptr) session->AddRef();
        return session != nullptr;
    }
    bool IsDeviceConnected() override { return true; }
    bool IsDeviceAvailable() override { return true; }
    bool CanStartActivity() override { return true; }
    uint32_t GetActivityState() override { return state; }
    uint32_t GetActivityKind() override { return kind; }
    bool StartAssessment(KOSList* questions, bool selfPaced) override
    {
        std::vector<KOSInterface*> items;
        KOSInterface* head = nullptr;
        if (questions != nullptr && questions->GetHead(&head)) items.push_back(head);
        started.push_back({items, selfPaced, questions != nullptr ? questions->GetCount() : 0});
        if (startSucceeds) kind = selfPaced ? KVM_KIND_SELF_PACED : KVM_KIND_POLLING;
        return startSucceeds;
    }
    void StopActivity() override { ++stops; }
    void PrintSelfPacedTest() override {}
    bool GetQuestionResult(KVMQuestion*, KOSXMLElement** out) override { return *out = nullptr, false; }
    bool GetSessionResult(KVMSession*, KOSXMLElement** out) override { return *out = nullptr, false; }
    uint32_t GetButtonsMode() override { return 0; }
    bool GetSelfPacedShowScore() override { return false; }
    bool GetCaptureImage() override { return captureImage; }

    struct Start {
        std::vector<KOSInterface*> first;
        bool selfPaced;
        uint32_t count;
    };
    KVMSession* session = nullptr;
    uint32_t state = KVM_ACTIVITY_IDLE, kind = KVM_KIND_NONE_ACTIVITY;
    bool startSucceeds = true, captureImage = false;
    std::vector<Start> started;
    int stops = 0;
};

// The tool bar: a 180 x 40 strip in the host window.
class RecordingToolbar final : public Owned<KVMVoteViewToolbar> {
public:
    bool GetWindow(KWSWindow** out) override
    {
        *out = strip.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    void UpdateState() override { ++updates; }
    void ApplyClassSelection() override {}
    KDKPtr<KWSWindow> strip;
    int updates = 0;
};

class RecordingFactory final : public Owned<KVMVoteViewFactory> {
public:
    bool CreateToolbar(uint32_t f, KWSWindow* classDropDown, KVMVoteViewManager* m, KWSWindow* parent,
                       KVMVoteViewToolbar** out) override
    {
        flags = f;
        toolbarManager = m;
        EXPECT_EQ(classDropDown, nullptr);
        KDKWindowFactory->CreateWindow(u"", 0, 0, 180, 40, 0, 0, parent, &toolbar.strip);
        *out = &toolbar;
        toolbar.AddRef();
        return toolbar.strip.IsValid();
    }
    bool CreateManager(KWSWindow*, KVMVoteViewManagerCallback* c, KVMVoteViewManager** out) override
    {
        callback = c;
        *out = &manager;
        manager.AddRef();
        return true;
    }
    RecordingManager manager;
    RecordingToolbar toolbar;
    KVMVoteViewManagerCallback* callback = nullptr;
    KVMVoteViewManager* toolbarManager = nullptr;
    uint32_t flags = 0;
};

KDKPtr<KGSImage> Picture(uint32_t width, uint32_t height)
{
    KDKPtr<KGSGraphics> graphics;
    KGSImage* image = nullptr;
    if (!KDKGraphicsFactory->CreateBitmapGraphics(width, height, &graphics) || !graphics->GetImage(&image)) return {};
    return KDKPtr<KGSImage>(image);
}

void ForgetPosition()
{
    KDKPtr<KOSRegistry> store;
    if (KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &store) && store->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u""))
        store->DeleteKey(u"SnapPoll", true);
}

class AskWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ForgetPosition();
        factory.manager.session = &session;
        MakeWindow();
    }
    void TearDown() override
    {
        window.reset();
        Drain();
        ForgetPosition();
    }
    void MakeWindow()
    {
        window.reset();
        window = std::make_unique<KSAAskWindow>(&factory);
        ASSERT_NE(window->Window(), nullptr);
        ASSERT_NE(window->Panel(), nullptr);
        Drain();
    }
    KOSSIZE ClientSize() const
    {
        float width = 0, height = 0;
        window->Window()->GetClientSize(&width, &height);
        return {width, height};
    }
    // A vote of `type` and `count` answers runs and stops as an ordinary poll.
    FakeQuestion* Vote(int32_t type, int32_t count)
    {
        window->GetQuestion(false, type, count);
        if (session.questions.empty()) return nullptr;
        window->OnAssessmentStopped();
        Drain();
        return session.questions.back().get();
    }
    void Press(const char16_t* name)
    {
        KDKWindowSystem->PostCommand(window->Window(), KDKWindowTable->GetCommandID(name));
        Drain();
    }

    FakeSession session;
    RecordingFactory factory;
    std::unique_ptr<KSAAskWindow> window;
};

TEST_F(AskWindow, HostsTheToolbarAndFitsItsClientAreaToIt)
{
    EXPECT_EQ(factory.flags, 0x23u);
    EXPECT_EQ(factory.toolbarManager, &factory.manager);
    EXPECT_EQ(factory.callback, static_cast<KVMVoteViewManagerCallback*>(window.get()));
    const KOSSIZE client = ClientSize();
    EXPECT_EQ(client.width, 180);
    EXPECT_EQ(client.height, 40);
    EXPECT_TRUE(window->Window()->IsVisible());
    EXPECT_FALSE(window->Panel()->IsVisible());
    // Only the host's own question counts as a question set.
    EXPECT_TRUE(window->HasQuestions(false));
    EXPECT_FALSE(window->HasQuestions(true));
}

struct VoteCase {
    const char* what;
    int32_t type, count;
    std::vector<std::u16string> offered;
    const char16_t* pressed;
    std::vector<int32_t> stored;
};

TEST_F(AskWindow, InstantVoteTable)
{
    const std::u16string all[] = {u"BUTTON_A", u"BUTTON_B", u"BUTTON_C", u"BUTTON_D",
                                  u"BUTTON_E", u"BUTTON_T", u"BUTTON_F"};
    const VoteCase cases[] = {
        {"3 answers, B", 2, 3, {u"BUTTON_A", u"BUTTON_B", u"BUTTON_C"}, u"BUTTON_B", {2}},
        {"true/false, F", 1, 2, {u"BUTTON_T", u"BUTTON_F"}, u"BUTTON_F", {2}},
        {"true/false, T", 1, 2, {u"BUTTON_T", u"BUTTON_F"}, u"BUTTON_T", {1}},
        {"5 answers, E", 2, 5, {u"BUTTON_A", u"BUTTON_B", u"BUTTON_C", u"BUTTON_D", u"BUTTON_E"}, u"BUTTON_E", {16}},
        {"4 answers, close", 2, 4, {u"BUTTON_A", u"BUTTON_B", u"BUTTON_C", u"BUTTON_D"}, u"BUTTON_CLOSE", {}},
        {"6 answers offer none", 2, 6, {}, u"BUTTON_CLOSE", {}},
    };
    const KOSSIZE idle = ClientSize();
    for (const VoteCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeQuestion* question = Vote(c.type, c.count);
        ASSERT_NE(question, nullptr);
        // The question the vote polled: empty answers (none beyond 5), weight 1.
        ASSERT_FALSE(factory.manager.started.empty());
        const RecordingManager::Start& start = factory.manager.started.back();
        EXPECT_FALSE(start.selfPaced);
        EXPECT_EQ(start.count, 1u);
        ASSERT_EQ(start.first.size(), 1u);
        EXPECT_EQ(start.first[0], static_cast<KOSInterface*>(question));
        EXPECT_EQ(question->type, c.type);
        EXPECT_EQ(question->answers->GetCount(), c.count <= 5 ? static_cast<uint32_t>(c.count) : 0u);
        EXPECT_EQ(question->weight, 1.0f);
        EXPECT_EQ(window->Question(), question);

        ASSERT_TRUE(window->Panel()->IsVisible());
        for (const std::u16string& name : all) {
            const bool offered = std::find(c.offered.begin(), c.offered.end(), name) != c.offered.end();
            ASSERT_NE(window->Element(name.c_str()), nullptr);
            EXPECT_EQ(window->Element(name.c_str())->IsVisible(), offered) << std::string(name.begin(), name.end());
        }
        // One row from x = 5, each button 5 px after the one before, the close button last.
        std::vector<std::u16string> row = c.offered;
        row.push_back(u"BUTTON_CLOSE");
        float x = 5, panelWidth = 0, panelHeight = 0;
        for (const std::u16string& name : row) {
            float left = 0, top = 0, width = 0, height = 0;
            window->Element(name.c_str())->GetPosition(&left, &top);
            window->Element(name.c_str())->GetSize(&width, &height);
            EXPECT_EQ(left, x) << std::string(name.begin(), name.end());
            x += width + 5;
        }
        window->Panel()->GetSize(&panelWidth, &panelHeight);
        EXPECT_EQ(panelWidth, x);
        // The panel below the tool bar, the window grown to hold it.
        float panelLeft = 0, panelTop = 0;
        window->Panel()->GetPosition(&panelLeft, &panelTop);
        EXPECT_EQ(panelTop, idle.height + 2);
        EXPECT_EQ(ClientSize().height, idle.height + panelHeight + 1);
        EXPECT_GE(ClientSize().width, std::max(idle.width, x));

        const int updates = factory.toolbar.updates;
        Press(c.pressed);
        EXPECT_EQ(question->correct, c.stored);
        EXPECT_EQ(factory.toolbar.updates, updates + (c.stored.empty() ? 0 : 1));
        EXPECT_FALSE(window->Panel()->IsVisible());
        EXPECT_EQ(ClientSize().width, idle.width);
        EXPECT_EQ(ClientSize().height, idle.height);
    }
}

TEST_F(AskWindow, SelfPacedAndFailedVotesShowNoPanel)
{
    // A self-paced test is not the window's to prepare, and ends without the panel.
    window->GetQuestion(true, 2, 4);
    EXPECT_TRUE(session.questions.empty());
    EXPECT_TRUE(factory.manager.started.empty());
    Vote(2, 3);
    ASSERT_TRUE(window->Panel()->IsVisible());
    factory.manager.kind = KVM_KIND_SELF_PACED;
    window->OnAssessmentStopped();
    Drain();
    EXPECT_FALSE(window->Panel()->IsVisible());
    EXPECT_EQ(ClientSize().height, 40);

    // Without a session no question is made and no vote starts.
    factory.manager.session = nullptr;
    window->GetQuestion(false, 2, 3);
    EXPECT_EQ(session.questions.size(), 1u);
    EXPECT_EQ(factory.manager.started.size(), 1u);
}

TEST_F(AskWindow, ScreenPictureOnlyWhenTheVoteStartsWithCaptureImage)
{
    window->GetQuestion(false, 2, 3);
    ASSERT_EQ(session.questions.size(), 1u);
    EXPECT_FALSE(session.questions[0]->image.IsValid()); // the setting is off

    factory.manager.captureImage = true;
    factory.manager.startSucceeds = false;
    window->GetQuestion(false, 2, 3);
    ASSERT_EQ(session.questions.size(), 2u);
    EXPECT_FALSE(session.questions[1]->image.IsValid()); // the vote did not start

    // The default monitor's picture, shrunk to fit 1024 x 768, never enlarged.
    factory.manager.startSucceeds = true;
    const KOSRECT full = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_DEFAULT);
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, KWS_MONITOR_DEFAULT);
    struct Case {
        int width, height;
        uint32_t pictureWidth, pictureHeight;
    };
    for (const Case c : {Case{1920, 1080, 1024, 576}, Case{800, 600, 800, 600}}) {
        kpl::SetHeadlessMonitors({{{0, 0, c.width, c.height}, {0, 0, c.width, c.height - 40}}});
        window->GetQuestion(false, 2, 3);
        ASSERT_TRUE(session.questions.back()->image.IsValid()) << c.width;
        EXPECT_EQ(session.questions.back()->image->GetWidth(), c.pictureWidth);
        EXPECT_EQ(session.questions.back()->image->GetHeight(), c.pictureHeight);
    }
    auto whole = [](const KOSRECT& r) {
        return kpl::RECT{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                         static_cast<int>(r.bottom)};
    };
    kpl::SetHeadlessMonitors({{whole(full), whole(work)}});
}

TEST(AskPicture, ScaledToFitWithoutEnlarging)
{
    struct Case {
        uint32_t width, height, fitWidth, fitHeight;
    };
    for (const Case c : {Case{1920, 1080, 1024, 576}, Case{800, 600, 800, 600}, Case{1024, 1536, 512, 768},
                         Case{4000, 100, 1024, 25}}) {
        KDKPtr<KGSImage> picture = Picture(c.width, c.height), scaled;
        ASSERT_TRUE(picture.IsValid());
        ASSERT_TRUE(KDKFitImage(picture.Get(), 1024, 768, &scaled)) << c.width << "x" << c.height;
        EXPECT_EQ(scaled->GetWidth(), c.fitWidth);
        EXPECT_EQ(scaled->GetHeight(), c.fitHeight);
    }
    KDKPtr<KGSImage> none;
    EXPECT_FALSE(KDKFitImage(nullptr, 1024, 768, &none));
    EXPECT_FALSE(none.IsValid());
}

// A stored place counts only when the window then overlaps the work area; otherwise the window
// is centred on it.
TEST_F(AskWindow, StoredPositionCountsOnlyWhereTheWindowStaysReachable)
{
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, KWS_MONITOR_DEFAULT);
    float width = 0, height = 0;
    window->Window()->GetSize(&width, &height);
    const float centreLeft = std::ceil((work.right - work.left) / 2 - width / 2) + work.left;
    const float centreTop = std::ceil((work.bottom - work.top) / 2 - height / 2) + work.top;
    struct Case {
        const char* what;
        float left, top;
        bool kept;
    };
    const Case cases[] = {
        {"inside", work.left + 40, work.top + 30, true},
        {"far left", work.left - 5000, work.top + 30, false},
        {"far above", work.left + 40, work.top - 5000, false},
        {"beyond the right edge", work.right + 10, work.top + 30, false},
        {"beyond the bottom edge", work.left + 40, work.bottom + 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KDKPtr<KOSRegistry> node = OpenAppSettingsNode();
        ASSERT_TRUE(node.IsValid());
        ASSERT_TRUE(SaveWindowPosition(node.Get(), c.left, c.top));
        MakeWindow();
        float left = 0, top = 0;
        window->Window()->GetPosition(&left, &top);
        EXPECT_EQ(left, c.kept ? c.left : centreLeft);
        EXPECT_EQ(top, c.kept ? c.top : centreTop);
    }
}

TEST_F(AskWindow, ClosingDuringAVoteAsksAndNoKeepsTheVote)
{
    KDKPtr<KOSRegistry> node = OpenAppSettingsNode();
    ASSERT_TRUE(node.IsValid());
    window->GetQuestion(false, 2, 3);
    factory.manager.state = KVM_ACTIVITY_RUNNING;

    // The question comes as a message box, answered No.
    std::vector<std::string> asked;
    kpl::SetMessageBoxScript([&asked](const kpl::MessageBoxRequest& request) {
        asked.push_back(kpl::ToUtf8(request.caption) + "|" + kpl::ToUtf8(request.text));
        return static_cast<int>(kpl::IDNO);
    });
    bool cancel = false;
    window->OnCloseRequest(window->Window(), &cancel);
    EXPECT_EQ(asked, std::vector<std::string>{
                         "Instant Vote|A vote is running. Stop it and close the Instant Vote tool?"});
    EXPECT_TRUE(cancel);
    EXPECT_EQ(factory.manager.stops, 0);
    float left = 0, top = 0;
    EXPECT_FALSE(LoadWindowPosition(node.Get(), &left, &top));

    // Without a vote the close goes ahead at once and keeps the place.
    factory.manager.state = KVM_ACTIVITY_IDLE;
    asked.clear();
    cancel = false;
    window->Window()->SetPosition(70, 80);
    Drain();
    window->OnCloseRequest(window->Window(), &cancel);
    kpl::SetMessageBoxScript({});
    EXPECT_FALSE(cancel);
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(LoadWindowPosition(node.Get(), &left, &top));
    EXPECT_EQ(left, 70);
    EXPECT_EQ(top, 80);
}

// The core busy with another task refuses the close at once: no question, even during a vote,
// and the place is not stored.
TEST_F(AskWindow, ABusyCoreRefusesTheCloseWithoutAsking)
{
    KDKPtr<KOSRegistry> node = OpenAppSettingsNode();
    ASSERT_TRUE(node.IsValid());
    std::vector<std::string> asked;
    kpl::SetMessageBoxScript([&asked](const kpl::MessageBoxRequest& request) {
        asked.push_back(kpl::ToUtf8(request.text));
        return static_cast<int>(kpl::IDYES);
    });
    window->GetQuestion(false, 2, 3);
    ASSERT_TRUE(KDKSystem->BeginActivity());
    for (const uint32_t state : {KVM_ACTIVITY_IDLE, KVM_ACTIVITY_RUNNING}) {
        SCOPED_TRACE(state);
        factory.manager.state = state;
        bool cancel = false;
        window->OnCloseRequest(window->Window(), &cancel);
        EXPECT_TRUE(cancel);
    }
    KDKSystem->EndActivity();
    EXPECT_TRUE(asked.empty());
    float left = 0, top = 0;
    EXPECT_FALSE(LoadWindowPosition(node.Get(), &left, &top));

    // Idle again, the running vote is asked about and Yes lets the close go ahead.
    bool cancel = false;
    window->OnCloseRequest(window->Window(), &cancel);
    kpl::SetMessageBoxScript({});
    EXPECT_FALSE(cancel);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(LoadWindowPosition(node.Get(), &left, &top));
}

// The window and the answer panel are painted in the window system's face colour, with a line in
// its shadow colour across the window one pixel below the tool bar, above the panel.
TEST_F(AskWindow, PaintsTheFaceAndTheLineBelowTheToolbar)
{
    const uint32_t face = KDKWindowSystem->GetSystemColor(13) & 0xFFFFFF;
    const uint32_t shadow = KDKWindowSystem->GetSystemColor(10) & 0xFFFFFF;
    ASSERT_NE(face, shadow);
    ASSERT_NE(Vote(1, 2), nullptr);
    ASSERT_TRUE(window->Panel()->IsVisible());
    KWSWindow* main = window->Window();
    main->Redraw(KWS_REDRAW_NOW, nullptr);
    window->Panel()->Redraw(KWS_REDRAW_NOW, nullptr);
    Drain();
    const KOSPOINT inside = KDKWindowSystem->ClientToScreen(main, 1, 1);
    const kpl::HWND hwnd = kpl::WindowFromPoint(kpl::POINT{static_cast<int>(inside.x), static_cast<int>(inside.y)});
    ASSERT_NE(hwnd, nullptr);
    const kpl::HWND root = kpl::GetAncestor(hwnd, kpl::GA_ROOT);
    kpl::WindowImage image{};
    ASSERT_TRUE(kpl::GetWindowImage(root, &image));
    kpl::RECT frame{};
    kpl::GetWindowRect(root, &frame);
    // The pixel at client point (x, y) of `of`.
    auto pixel = [&](KWSWindow* of, float x, float y) -> uint32_t {
        const KOSPOINT p = KDKWindowSystem->ClientToScreen(of, x, y);
        const int px = static_cast<int>(p.x) - frame.left, py = static_cast<int>(p.y) - frame.top;
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) return 0xDEAD;
        return image.pixels[static_cast<size_t>(py) * static_cast<size_t>(image.stride / 4) + static_cast<size_t>(px)] &
               0xFFFFFF;
    };
    float panelLeft = 0, panelTop = 0, panelWidth = 0, panelHeight = 0;
    window->Panel()->GetPosition(&panelLeft, &panelTop);
    window->Panel()->GetSize(&panelWidth, &panelHeight);
    const KOSSIZE client = ClientSize();
    // The line: row 41 (the tool bar is 40 high) across the whole width, the face just above it;
    // the panel fills the rest below.
    EXPECT_EQ(panelTop, 42);
    EXPECT_EQ(client.height, 42 + panelHeight - 1);
    for (const float x : {0.0f, client.width / 2, client.width - 1}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(pixel(main, x, 41), shadow);
        EXPECT_EQ(pixel(main, x, 40), face);
    }
    // The panel's own background, left of its first button.
    EXPECT_EQ(pixel(window->Panel(), 2, panelHeight / 2), face);
}

TEST(AskCommands, OnlyTheExactBracketedClose)
{
    char16_t close[] = u"CLOSE";
    char16_t lower[] = u"close";
    char16_t other[] = u"OPEN";
    char16_t* closeOnly[] = {close};
    char16_t* lowerOnly[] = {lower};
    char16_t* otherThenClose[] = {other, nullptr, close};
    char16_t* plain[] = {close};
    const KOS_COMMAND_LINE cases[] = {
        {0, nullptr, 1, closeOnly},
        {0, nullptr, 1, lowerOnly},
        {0, nullptr, 3, otherThenClose},
        {1, plain, 0, nullptr}, // a plain argument is no command
    };
    const bool expected[] = {true, false, true, false};
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(KSAHasCloseCommand(&cases[i]), expected[i]) << i;
    EXPECT_FALSE(KSAHasCloseCommand(nullptr));
}

TEST(AskMasks, AnswersOfferedByType)
{
    struct Case {
        int32_t type;
        uint32_t count, mask;
    };
    for (const Case c : {Case{1, 0, 3}, Case{1, 2, 3}, Case{2, 1, 0}, Case{2, 2, 3}, Case{2, 3, 7}, Case{2, 4, 15},
                         Case{2, 5, 31}, Case{2, 6, 0}, Case{3, 4, 0}})
        EXPECT_EQ(KSAAnswerMask(c.type, c.count), c.mask) << c.type << " " << c.count;
}

} // namespace
