// The vote toolbar on the headless display: its buttons by creation flags, its row, the states of
// its controls through an activity, the clock and counter digits, the class list and attendance.
#include "KVMVoteViewToolbarImpl.h"
#include "PollScreenTest.h"
#include "kgs/KGSGraphics.h"
#include "kws/KWSWindowTable.h"

using namespace pollscreen_test;

namespace {

// A host whose questions can be switched on and off.
class ToolbarHost final : public KVMVoteViewManagerCallback {
public:
    bool HasQuestions(bool) override { return questions; }
    void GetQuestion(bool selfPaced, int32_t kind, int32_t answers) override
    {
        asked.push_back({selfPaced ? 1 : 0, kind, answers});
    }
    void OnActivityEnded() override { ++ended; }
    bool questions = true;
    std::vector<std::vector<int32_t>> asked;
    int ended = 0;
};

std::vector<uint16_t> BarItems(KWSToolBarWindow* bar)
{
    std::vector<uint16_t> ids;
    for (uint16_t i = 0; bar != nullptr && i < bar->GetItemCount(); ++i) ids.push_back(bar->GetItemID(i));
    return ids;
}

std::vector<std::u16string> ListTexts(KWSListWindow* list)
{
    std::vector<std::u16string> texts;
    for (uint16_t i = 0; list != nullptr && i < list->GetItemCount(); ++i) {
        KDKPtr<KOSString> text;
        list->GetItemText(list->GetItemID(i), &text);
        texts.push_back(Text(text.Get()));
    }
    return texts;
}

class Toolbar : public PollScreen {
protected:
    void TearDown() override
    {
        KVMVoteViewToolbarImpl::ConfirmClassChange() = savedConfirm;
        KVMVoteViewToolbarImpl::RunStudentWindowHook() = savedRun;
        toolbars.clear();
        PollScreen::TearDown();
    }

    KVMVoteViewToolbarImpl* NewToolbar(uint32_t flags, KVMVoteViewManagerImpl* manager, KWSWindow* dropDown = nullptr)
    {
        KDKPtr<KVMVoteViewToolbar> made;
        made.Attach(new KVMVoteViewToolbarImpl(flags, dropDown, manager, window.Get()));
        auto* toolbar = static_cast<KVMVoteViewToolbarImpl*>(made.Get());
        EXPECT_TRUE(toolbar->IsCreated());
        toolbars.push_back(made);
        return toolbar;
    }
    uint16_t Id(KVMVoteViewToolbarImpl* toolbar, const char16_t* name) { return toolbar->GetCommand(name); }

    KVMVoteViewToolbarImpl::Confirm savedConfirm = KVMVoteViewToolbarImpl::ConfirmClassChange();
    KVMVoteViewToolbarImpl::RunStudentWindow savedRun = KVMVoteViewToolbarImpl::RunStudentWindowHook();
    std::vector<KDKPtr<KVMVoteViewToolbar>> toolbars;
    // Outlives the managers, which the base fixture releases.
    ToolbarHost questions;
};

TEST_F(Toolbar, TheFlagsChooseTheButtons)
{
    KVMVoteViewManagerImpl* manager = NewManager(&questions);
    struct Case {
        uint32_t flags;
        std::vector<const char16_t*> polling, questions; // null: a separator
        bool classList;
    };
    const Case cases[] = {
        {0x19, {u"BUTTON_ATTENDANCE", u"BUTTON_POLLING"},
         {u"BUTTON_RESULTS", u"BUTTON_QUESTIONS", nullptr, u"BUTTON_POLLING_SELF_PACED", u"BUTTON_PRINT_TEST"}, true},
        {0x23, {u"BUTTON_ATTENDANCE", u"BUTTON_ASK_POLLING"},
         {u"BUTTON_RESULTS", u"BUTTON_QUESTIONS", nullptr, u"BUTTON_SETTINGS"}, true},
        {0x00, {u"BUTTON_ATTENDANCE", u"BUTTON_POLLING"}, {u"BUTTON_RESULTS", u"BUTTON_QUESTIONS"}, false},
    };
    KVMVoteViewToolbarImpl* toolbar = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        toolbar = NewToolbar(c.flags, manager);
        for (auto [bar, names] : {std::pair{toolbar->GetPollingBar(), c.polling},
                                  std::pair{toolbar->GetQuestionsBar(), c.questions}}) {
            const std::vector<uint16_t> items = BarItems(bar);
            ASSERT_EQ(items.size(), names.size());
            for (size_t i = 0; i < names.size(); ++i) {
                if (names[i] != nullptr) {
                    EXPECT_EQ(items[i], Id(toolbar, names[i])) << i;
                    continue;
                }
                for (const char16_t* button : {u"BUTTON_POLLING_SELF_PACED", u"BUTTON_PRINT_TEST", u"BUTTON_SETTINGS"})
                    EXPECT_NE(items[i], Id(toolbar, button)) << i;
            }
        }
        // The ask-poll button carries the question kinds.
        if (c.flags & 0x02) {
            EXPECT_EQ(toolbar->GetPollingBar()->GetChildCount(Id(toolbar, u"BUTTON_ASK_POLLING")), 5);
        }
        EXPECT_EQ(toolbar->GetClassList() != nullptr, c.classList);
        EXPECT_EQ(toolbar->GetElement(u"DROP_DOWN_CLASS_NAME")->IsVisible(), c.classList);
    }

    // Without a class list every class call is harmless and the manager keeps its own class.
    KVMVoteViewToolbarImpl* bare = toolbar;
    KDKPtr<KVMClass> math = NewClass(u"Math", 2);
    manager->SetClass(math.Get());
    bare->AddClass(math.Get());
    bare->RenameClass(math.Get());
    bare->SelectClassByName(u"Math");
    bare->ApplyClassSelection();
    bare->RemoveClass(math.Get());
    EXPECT_EQ(bare->GetSelectedClass(), nullptr);
    KDKPtr<KVMClass> current;
    ASSERT_TRUE(manager->GetCurrentClass(&current));
    EXPECT_EQ(current->GetId(), math->GetId());
}

TEST_F(Toolbar, TheElementsStandInOneCentredRow)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    KVMVoteViewToolbarImpl* toolbar = NewToolbar(0x19, manager);
    const char16_t* names[] = {u"DROP_DOWN_CLASS_NAME", u"WINDOW_TOOLBAR_POLLING", u"WINDOW_TIMER", u"WINDOW_RESPONSES",
                               u"WINDOW_TOOLBAR_QUESTIONS"};
    float tallest = 0;
    for (const char16_t* name : names) {
        float w = 0, h = 0;
        toolbar->GetElement(name)->GetSize(&w, &h);
        tallest = std::max(tallest, h);
    }
    float x = 6;
    for (const char16_t* name : names) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        KWSWindow* element = toolbar->GetElement(name);
        float ex = 0, ey = 0, w = 0, h = 0;
        element->GetPosition(&ex, &ey);
        element->GetSize(&w, &h);
        EXPECT_FLOAT_EQ(ex, x);
        EXPECT_FLOAT_EQ(ey, h < tallest ? (tallest - h) * 0.5f + 1 : 1);
        x += w + (std::u16string(name) == u"WINDOW_TIMER" ? 2 : 0);
    }
    // The bars sit docked in their containers, which take the bars' size.
    for (KWSToolBarWindow* bar : {toolbar->GetPollingBar(), toolbar->GetQuestionsBar()})
        EXPECT_EQ(bar->GetDockState(), static_cast<uint32_t>(KWS_DOCK_TOP));
    float barWidth = 0, barHeight = 0, w = 0, h = 0;
    toolbar->GetQuestionsBar()->GetIdealSize(&barWidth, &barHeight);
    toolbar->GetElement(u"WINDOW_TOOLBAR_QUESTIONS")->GetSize(&w, &h);
    EXPECT_GT(barWidth, 4 * 16.0f);
    EXPECT_FLOAT_EQ(w, barWidth);
    KDKPtr<KWSWindow> strip;
    ASSERT_TRUE(toolbar->GetWindow(&strip));
    float clientWidth = 0, clientHeight = 0;
    strip->GetClientSize(&clientWidth, &clientHeight);
    EXPECT_FLOAT_EQ(clientWidth, x);
    EXPECT_FLOAT_EQ(clientHeight, tallest + 2);
}

TEST_F(Toolbar, ControlsFollowTheActivity)
{
    KVMVoteViewManagerImpl* manager = NewManager(&questions);
    KVMVoteViewToolbarImpl* toolbar = NewToolbar(0x19, manager);
    KWSToolBarWindow* polling = toolbar->GetPollingBar();
    KWSToolBarWindow* results = toolbar->GetQuestionsBar();
    KDKPtr<KGSImage> start, stop;
    ASSERT_TRUE(KDKGetImage(u"IMAGE_START_POLLING", &start));
    ASSERT_TRUE(KDKGetImage(u"IMAGE_STOP_POLLING", &stop));

    // Each step: attendance, poll, self-paced, question results, session results, print, the
    // class list enabled; attendance and poll checked; the poll button's picture.
    struct Expected {
        const char* step;
        bool attendance, poll, selfPaced, questionResults, sessionResults, print, classList;
        bool attendanceChecked, pollChecked;
        KGSImage* picture;
    };
    auto check = [&](const Expected& e) {
        SCOPED_TRACE(e.step);
        toolbar->UpdateState();
        const uint16_t poll = Id(toolbar, u"BUTTON_POLLING");
        EXPECT_EQ(polling->IsItemEnabled(Id(toolbar, u"BUTTON_ATTENDANCE")), e.attendance);
        EXPECT_EQ(polling->IsItemEnabled(poll), e.poll);
        EXPECT_EQ(results->IsItemEnabled(Id(toolbar, u"BUTTON_POLLING_SELF_PACED")), e.selfPaced);
        EXPECT_EQ(results->IsItemEnabled(Id(toolbar, u"BUTTON_QUESTION_RESULTS")), e.questionResults);
        EXPECT_EQ(results->IsItemEnabled(Id(toolbar, u"BUTTON_SESSION_RESULTS")), e.sessionResults);
        EXPECT_EQ(results->IsItemEnabled(Id(toolbar, u"BUTTON_RESULTS")), e.questionResults || e.sessionResults);
        EXPECT_EQ(results->IsItemEnabled(Id(toolbar, u"BUTTON_PRINT_TEST")), e.print);
        EXPECT_EQ(toolbar->GetClassList()->IsEnabled(), e.classList);
        EXPECT_EQ(polling->IsItemChecked(Id(toolbar, u"BUTTON_ATTENDANCE")), e.attendanceChecked);
        EXPECT_EQ(polling->IsItemChecked(poll), e.pollChecked);
        KDKPtr<KOSString> text;
        polling->GetItemText(poll, &text);
        EXPECT_EQ(Text(text.Get()), e.picture == stop.Get() ? u"Stop Polling" : u"Start Polling");
        KDKPtr<KGSImage> shown;
        ASSERT_TRUE(polling->GetItemImage(poll, &shown));
        EXPECT_EQ(Pixels(shown.Get()), Pixels(e.picture));
    };

    check({"no device", false, false, false, false, false, false, true, false, false, start.Get()});
    ConnectUnit();
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
    check({"device", true, true, true, false, false, true, true, false, false, start.Get()});
    questions.questions = false;
    check({"no questions", true, false, false, false, false, false, true, false, false, start.Get()});
    questions.questions = true;

    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> math = NewClass(u"Math", 3, &students);
    manager->SetClass(math.Get());
    ASSERT_TRUE(manager->StartAttendance());
    Report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    check({"attendance", true, false, false, false, false, false, false, true, false, stop.Get()});
    manager->StopAttendance();
    Report(KVD_ASSESSMENT_STOPPED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10));

    // The poll button asks the host for a question; the host starts the poll.
    toolbar->OnCommand(nullptr, Id(toolbar, u"BUTTON_POLLING"));
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked[0], (std::vector<int32_t>{0, -1, 0}));
    KDKPtr<KVMSession> session;
    ASSERT_TRUE(manager->GetSession(&session));
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(session->CreateQuestion(2, &question));
    KDKPtr<KOSList> list;
    KDKObjectFactory->CreateList(&list);
    list->AddTail(question.Get());
    ASSERT_TRUE(manager->StartAssessment(list.Get(), false));
    Report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    EXPECT_TRUE(toolbar->IsTimerRunning());
    check({"polling", false, true, false, false, false, false, false, false, true, stop.Get()});

    // The same button stops it.
    toolbar->OnCommand(nullptr, Id(toolbar, u"BUTTON_POLLING"));
    EXPECT_EQ(questions.ended, 1);
    Report(KVD_ASSESSMENT_STOPPED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10));
    EXPECT_FALSE(toolbar->IsTimerRunning());
    check({"poll ended", true, true, true, true, false, true, true, false, false, start.Get()});
}

TEST_F(Toolbar, TheClockAndCounterDrawFromTheDigitStrip)
{
    EXPECT_EQ(KVMClockText(0), u"00:00");
    EXPECT_EQ(KVMClockText(754), u"12:34");
    EXPECT_EQ(KVMClockText(5999), u"99:59");
    EXPECT_EQ(KVMClockText(6000), u"99:59");
    EXPECT_EQ(KVMCounterText(3), u"03");
    EXPECT_EQ(KVMCounterText(99), u"99");
    EXPECT_EQ(KVMCounterText(250), u"250") << "a class of more than 99 is counted whole";
    EXPECT_EQ(KVMCounterText(5000), u"999");

    // Ticks stop at 99:59.
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    KVMVoteViewToolbarImpl* toolbar = NewToolbar(0x19, manager);
    toolbar->StartTimers();
    for (int i = 0; i < 6005; ++i) toolbar->Tick();
    EXPECT_EQ(toolbar->GetElapsedSeconds(), 5999u);
    toolbar->StopTimers();
    EXPECT_EQ(toolbar->GetElapsedSeconds(), 0u);

    // "99:59" into a 56 x 22 window: each glyph is the strip's at its x, vertically centred.
    KDKPtr<KGSImage> strip;
    ASSERT_TRUE(KDKGetImage(u"IMAGE_NUMBERS", &strip));
    ASSERT_EQ(strip->GetWidth(), 9u);
    ASSERT_EQ(strip->GetHeight(), 176u);
    const std::vector<uint32_t> glyphs = Pixels(strip.Get());
    KDKPtr<KGSGraphics> graphics;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(56, 22, &graphics));
    graphics->FillRectangle(0, 0, 56, 22, 0xFFFFFFFF);
    const float xs[] = {4, 14, 23, 32, 42};
    KVMDrawNumbers(graphics.Get(), strip.Get(), 22, u"99:59", xs);
    KGSImage* drawn = nullptr;
    ASSERT_TRUE(graphics->GetImage(&drawn));
    const std::vector<uint32_t> pixels = Pixels(drawn);
    const int rows[] = {8 * 16, 8 * 16, 10 * 16, 4 * 16, 8 * 16};
    for (int g = 0; g < 5; ++g)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool ink = (glyphs[static_cast<size_t>((rows[g] + y) * 9 + x)] >> 24) > 0x80;
                const uint32_t pixel = pixels[static_cast<size_t>((y + 3) * 56 + static_cast<int>(xs[g]) + x)];
                ASSERT_EQ((pixel & 0xFFFFFF) < 0x808080, ink) << "glyph " << g << " at " << x << "," << y;
            }
}

TEST_F(Toolbar, TheClassListSortsCaseInsensitivelyAndConfirmsAChange)
{
    KDKPtr<KVMClass> math = NewClass(u"math", 1);
    KDKPtr<KVMClass> art = NewClass(u"Art", 1);
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    KVMVoteViewToolbarImpl* toolbar = NewToolbar(0x19, manager);
    KWSListWindow* list = toolbar->GetClassList();
    // The module's anonymous class is listed too.
    EXPECT_EQ(ListTexts(list), (std::vector<std::u16string>{u"Choose a class", u"Anonymous Class", u"Art", u"math"}));
    KDKPtr<KVMClass> biology = NewClass(u"biology", 1);
    KDKPtr<KVMClass> art2 = NewClass(u"ART", 1);
    ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() == 6; }, 10));
    EXPECT_EQ(ListTexts(list), (std::vector<std::u16string>{u"Choose a class", u"Anonymous Class", u"ART", u"Art",
                                                            u"biology", u"math"}));
    EXPECT_EQ(toolbar->GetSelectedClass(), nullptr);

    // Choosing a class removes the placeholder.
    toolbar->SelectClassByName(u"math");
    toolbar->ApplyClassSelection();
    KDKPtr<KVMClass> current;
    ASSERT_TRUE(manager->GetCurrentClass(&current));
    EXPECT_EQ(current->GetId(), math->GetId());
    EXPECT_EQ(ListTexts(list).front(), u"Anonymous Class");

    // With a session open the change is confirmed; declining keeps the class and the session.
    ASSERT_TRUE(manager->StartSession(0));
    KDKPtr<KVMSession> session;
    manager->GetSession(&session);
    static int asked = 0;
    static bool answer = false;
    KVMVoteViewToolbarImpl::ConfirmClassChange() = [](KWSWindow*, const char16_t*, const char16_t*) {
        ++asked;
        return answer;
    };
    toolbar->SelectClassByName(u"biology");
    toolbar->ApplyClassSelection();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(toolbar->GetSelectedClass()->GetId(), math->GetId());
    KDKPtr<KVMSession> still;
    ASSERT_TRUE(manager->GetSession(&still));
    EXPECT_EQ(still->GetId(), session->GetId());
    answer = true;
    toolbar->SelectClassByName(u"biology");
    toolbar->ApplyClassSelection();
    EXPECT_EQ(asked, 2);
    current.Release();
    ASSERT_TRUE(manager->GetCurrentClass(&current));
    EXPECT_EQ(current->GetId(), biology->GetId());
    still.Release();
    EXPECT_FALSE(manager->GetSession(&still) && still.IsValid());

    // A rename moves the item and keeps it selected.
    biology->SetName(u"Zoology");
    ASSERT_TRUE(PumpUntil([&] { return ListTexts(list).back() == u"Zoology"; }, 10));
    EXPECT_EQ(toolbar->GetSelectedClass()->GetId(), biology->GetId());
}

// What the attendance window showed and what happened while it ran.
struct AttendanceRun {
    static inline std::vector<KVM_STUDENT_DATA> tiles;
    static inline std::function<uint32_t(KVMVoteViewStudentWindow*, KWSWindow*)> during;
    static uint32_t Run(KVMVoteViewStudentWindow* window, KWSWindow* owner)
    {
        tiles = window->GetTiles();
        return during ? during(window, owner) : 2;
    }
};

TEST_F(Toolbar, AttendanceShowsTheClassAndTogglesPresence)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    KVMVoteViewToolbarImpl* toolbar = NewToolbar(0x19, manager);
    ConnectUnit(2);
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
    // Handset 2 is beyond the unit's two handsets and is left out.
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> math = NewClass(u"Math", 3, &students);
    manager->SetClass(math.Get());
    KOS_DATETIME today{};
    KDKSystem->GetLocalTime(&today);
    students[1]->SetAttendance(today, math.Get(), KVM_ATTENDANCE_TARDY);

    KVMVoteViewToolbarImpl::RunStudentWindowHook() = AttendanceRun::Run;
    AttendanceRun::during = [&](KVMVoteViewStudentWindow* window, KWSWindow*) {
        EXPECT_EQ(manager->GetActivityKind(), KVM_KIND_ATTENDANCE);
        // Absent becomes present, present (tardy) becomes absent.
        for (uint32_t id : {students[0]->GetId(), students[1]->GetId()})
            toolbar->OnStudentClicked(window->GetWindow(), id);
        return 2u;
    };
    toolbar->OnCommand(nullptr, Id(toolbar, u"BUTTON_ATTENDANCE"));
    ASSERT_EQ(AttendanceRun::tiles.size(), 2u);
    // Sorted by display name, greatest first: "S1 Doe" before "S0 Doe".
    EXPECT_EQ(AttendanceRun::tiles[0].name, u"S1 Doe");
    EXPECT_TRUE(AttendanceRun::tiles[0].present);
    EXPECT_EQ(AttendanceRun::tiles[1].handset, 0);
    EXPECT_FALSE(AttendanceRun::tiles[1].present);
    int32_t value = 0;
    ASSERT_TRUE(students[0]->GetAttendance(today, math.Get(), &value));
    EXPECT_EQ(value, KVM_ATTENDANCE_PRESENT);
    ASSERT_TRUE(students[1]->GetAttendance(today, math.Get(), &value));
    EXPECT_EQ(value, KVM_ATTENDANCE_ABSENT);
    EXPECT_EQ(toolbar->GetAttendanceWindow(), nullptr);
    // The window's end asked the device to stop.
    EXPECT_GE(recorder.stops, 1);

    // Losing the device while the window runs ends it with 2.
    Report(KVD_ASSESSMENT_STOPPED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10));
    static uint32_t result = 0;
    static KVMVoteViewStudentWindow* running = nullptr;
    AttendanceRun::during = [&](KVMVoteViewStudentWindow* window, KWSWindow* owner) {
        unit->Disconnect();
        running = window;
        // A window still open after five seconds ends with 99.
        const kpl::UINT_PTR guard = kpl::SetTimer(nullptr, 0, 5000, [](kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD) {
            if (running != nullptr) running->End(99);
        });
        result = window->RunModal(owner);
        running = nullptr;
        kpl::KillTimer(nullptr, guard);
        return result;
    };
    toolbar->OnCommand(nullptr, Id(toolbar, u"BUTTON_ATTENDANCE"));
    EXPECT_EQ(result, 2u);
    EXPECT_FALSE(manager->IsDeviceAvailable());
    EXPECT_EQ(manager->GetActivityKind(), KVM_KIND_NONE_ACTIVITY) << "attendance is asked to stop";
}

TEST_F(Toolbar, AnAnonymousClassShowsItsStudentsInDescendingOrder)
{
    KOSModuleImpl::EnsureAnonymousClass();
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    KVMVoteViewToolbarImpl* toolbar = NewToolbar(0x19, manager);
    ConnectUnit(3);
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
    // The only class is the anonymous one: the toolbar shows it chosen.
    EXPECT_EQ(ListTexts(toolbar->GetClassList()), (std::vector<std::u16string>{u"Anonymous Class"}));
    KVMVoteViewToolbarImpl::RunStudentWindowHook() = AttendanceRun::Run;
    AttendanceRun::during = nullptr;
    toolbar->OnCommand(nullptr, Id(toolbar, u"BUTTON_ATTENDANCE"));
    std::vector<std::u16string> names;
    for (const KVM_STUDENT_DATA& tile : AttendanceRun::tiles) {
        EXPECT_TRUE(tile.hidden);
        names.push_back(tile.name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Student 3", u"Student 2", u"Student 1"}));
}

} // namespace

namespace {

// The raised-hands window: it shows the raised hands of the class; a click lowers the hand, and
// the window ends with 0 once no hand is left.
TEST_F(Toolbar, ARaisedHandShowsUntilItsTileIsClicked)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    KVMVoteViewToolbarImpl* toolbar = NewToolbar(0x19, manager);
    // Without a device the window would end at once with 2.
    ConnectUnit();
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> math = NewClass(u"Math", 3, &students);
    manager->SetClass(math.Get());
    const uint16_t questions = Id(toolbar, u"BUTTON_QUESTIONS");
    toolbar->UpdateState();
    EXPECT_FALSE(toolbar->GetQuestionsBar()->IsItemEnabled(questions));
    KVMVoteView().settings->SetRaisedHand(2, true);
    KVMVoteView().settings->SetRaisedHand(40, true); // no student of the class
    ASSERT_TRUE(PumpUntil([&] { return toolbar->GetQuestionsBar()->IsItemEnabled(questions); }, 10));

    static KVMVoteViewToolbarImpl* clicking = nullptr;
    static KVMVoteViewStudentWindow* shown = nullptr;
    static std::vector<KVM_STUDENT_DATA> tiles;
    static uint32_t result = 99;
    clicking = toolbar;
    KVMVoteViewToolbarImpl::RunStudentWindowHook() = [](KVMVoteViewStudentWindow* window, KWSWindow* owner) {
        shown = window;
        const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, [](kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD) {
            if (shown == nullptr || shown->GetGrid() == nullptr || !tiles.empty()) return;
            tiles = shown->GetTiles();
            clicking->OnStudentClicked(shown->GetWindow(), tiles.front().studentId);
        });
        const kpl::UINT_PTR guard = kpl::SetTimer(nullptr, 0, 5000, [](kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD) {
            if (shown != nullptr) shown->End(99);
        });
        result = window->RunModal(owner);
        shown = nullptr;
        kpl::KillTimer(nullptr, timer);
        kpl::KillTimer(nullptr, guard);
        return result;
    };
    toolbar->OnCommand(nullptr, questions);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].studentId, students[2]->GetId());
    EXPECT_EQ(tiles[0].handset, 2);
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(KVMVoteView().settings->GetRaisedHands()[2]);
    EXPECT_TRUE(KVMVoteView().settings->GetRaisedHands()[40]);
    EXPECT_EQ(toolbar->GetQuestionsWindow(), nullptr);
}

// A self-paced test always gets a session of its own; polls share the open one.
TEST_F(Toolbar, ASelfPacedTestOpensASessionOfItsOwn)
{
    KVMVoteViewManagerImpl* manager = NewManager(&questions);
    KVMVoteViewToolbarImpl* toolbar = NewToolbar(0x19, manager);
    ConnectUnit();
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
    KDKPtr<KVMClass> math = NewClass(u"Math", 2);
    manager->SetClass(math.Get());
    auto session = [&] {
        KDKPtr<KVMSession> current;
        return manager->GetSession(&current) && current.IsValid() ? current->GetId() : 0u;
    };
    toolbar->OnCommand(nullptr, Id(toolbar, u"BUTTON_POLLING"));
    const uint32_t polls = session();
    ASSERT_NE(polls, 0u);
    toolbar->OnCommand(nullptr, Id(toolbar, u"BUTTON_POLLING"));
    EXPECT_EQ(session(), polls);
    toolbar->OnCommand(nullptr, Id(toolbar, u"BUTTON_POLLING_SELF_PACED"));
    EXPECT_NE(session(), polls);
    EXPECT_NE(session(), 0u);
}

} // namespace
