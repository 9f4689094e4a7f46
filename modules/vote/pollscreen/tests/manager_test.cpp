// The module's anonymous class, the manager's sessions and devices, and the voting activities on
// the master device of a scripted unit.
#include "PollScreenTest.h"

using namespace pollscreen_test;

namespace {

std::vector<KDKPtr<KVMQuestion>> NewQuestions(KVMSession* session, std::initializer_list<int32_t> types)
{
    std::vector<KDKPtr<KVMQuestion>> made;
    for (int32_t type : types) {
        KDKPtr<KVMQuestion> question;
        EXPECT_TRUE(session->CreateQuestion(type, &question));
        question->SetText(u"Which?");
        made.push_back(question);
    }
    return made;
}

KDKPtr<KOSList> ListOf(const std::vector<KDKPtr<KVMQuestion>>& questions)
{
    KDKPtr<KOSList> list;
    KDKObjectFactory->CreateList(&list);
    for (const auto& question : questions) list->AddTail(question.Get());
    return list;
}

TEST_F(PollScreen, AnEmptyGradebookGetsTheAnonymousClassAndALaterStartOnlyRenamesIt)
{
    // SetUp emptied the gradebook after the module's start: start again.
    KOSModuleImpl::EnsureAnonymousClass();
    KDKPtr<KOSList> classes;
    ASSERT_TRUE(model->GetClasses(&classes));
    ASSERT_EQ(classes->GetCount(), 1u);
    auto* anonymous = static_cast<KVMClass*>(Items(classes.Get()).front());
    KDKPtr<KOSString> name;
    anonymous->GetName(&name);
    EXPECT_EQ(Text(name.Get()), u"Anonymous Class");
    EXPECT_TRUE(anonymous->IsHidden());
    KDKPtr<KOSList> students;
    ASSERT_TRUE(anonymous->GetStudents(&students, 1));
    ASSERT_EQ(students->GetCount(), 64u);
    std::vector<std::u16string> names;
    for (KOSInterface* item : Items(students.Get())) {
        auto* student = static_cast<KVMStudent*>(item);
        KDKPtr<KOSString> first;
        student->GetFirstName(&first);
        int32_t handset = -1;
        ASSERT_TRUE(anonymous->GetHandset(student, &handset));
        EXPECT_TRUE(student->IsHidden());
        EXPECT_EQ(Text(first.Get()), kpl::Format(u"%d", handset + 1));
        names.push_back(Text(first.Get()));
    }
    EXPECT_NE(std::find(names.begin(), names.end(), u"64"), names.end());

    // A start in another language finds the hidden class under its old name: renamed, nothing made.
    anonymous->SetName(u"Klasse ohne Namen");
    KOSModuleImpl::EnsureAnonymousClass();
    KDKPtr<KOSList> again, everyone;
    model->GetClasses(&again);
    model->GetStudents(&everyone);
    EXPECT_EQ(again->GetCount(), 1u);
    EXPECT_EQ(everyone->GetCount(), 64u);
    name.Release();
    anonymous->GetName(&name);
    EXPECT_EQ(Text(name.Get()), u"Anonymous Class");
}

TEST_F(PollScreen, SessionsOfOneDayAreNumberedAndAnotherDaysSessionDoesNotCount)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    KDKPtr<KVMClass> math = NewClass(u"Math", 2);
    KOS_DATETIME lastYear{};
    KDKSystem->GetLocalTime(&lastYear);
    lastYear.year -= 1;
    KDKPtr<KVMSession> old;
    ASSERT_TRUE(math->CreateSession(u"Test", 0, lastYear, &old));
    manager->SetClass(math.Get());
    std::vector<std::u16string> made;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(manager->StartSession(0));
        KDKPtr<KVMSession> session;
        ASSERT_TRUE(manager->GetSession(&session));
        KDKPtr<KOSString> name;
        session->GetName(&name);
        int32_t weight = 0;
        session->GetWeight(&weight);
        EXPECT_EQ(weight, 1);
        made.push_back(Text(name.Get()));
    }
    EXPECT_EQ(made, (std::vector<std::u16string>{u"Test", u"Test[1]", u"Test[2]"}));
    manager->EndSession();
    KDKPtr<KVMSession> none;
    EXPECT_FALSE(manager->GetSession(&none));
}

TEST_F(PollScreen, SetClassDeletesTheAnonymousClassesSessionAndWithoutAClassNoSessionStarts)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    {
        // The class choice comes up (with nothing to choose) and is cancelled.
        DialogScript cancel({[] {
            KDKPtr<KWSModalDialogWindow> dialog = DialogScript::Front();
            return dialog.IsValid() && KDKWindowSystem->SendCommand(dialog.Get(), 2, KWS_SENDCOMMAND_POST);
        }});
        EXPECT_FALSE(manager->StartSession(0)) << "no class and no choice";
    }
    KOSModuleImpl::EnsureAnonymousClass();
    KDKPtr<KOSList> classes;
    model->GetClasses(&classes);
    KDKPtr<KVMClass> anonymous(static_cast<KVMClass*>(Items(classes.Get()).front()));
    manager->SetClass(anonymous.Get());
    ASSERT_TRUE(manager->StartSession(0));
    KDKPtr<KOSList> sessions;
    anonymous->GetSessions(&sessions, 1);
    EXPECT_EQ(sessions->GetCount(), 1u);
    KDKPtr<KVMClass> math = NewClass(u"Math", 1);
    manager->SetClass(math.Get());
    sessions.Release();
    anonymous->GetSessions(&sessions, 1);
    EXPECT_EQ(sessions->GetCount(), 0u);
}

TEST_F(PollScreen, ARenameOfAnotherClassReachesHostAndToolbarAndAStudentWithoutHandsetIsNotMapped)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    manager->SetToolbar(&toolbar);
    ConnectUnit();
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> math = NewClass(u"Math", 2, &students);
    KDKPtr<KVMClass> art = NewClass(u"Art", 0);
    math->SetHandset(students[1].Get(), -1);
    manager->SetClass(math.Get());
    ASSERT_TRUE(art->SetName(u"Drawing"));
    ASSERT_TRUE(PumpUntil([&] { return !host.renamed.empty(); }, 10));
    EXPECT_EQ(host.renamed, std::vector<uint32_t>{art->GetId()});
    EXPECT_EQ(toolbar.renamed, std::vector<uint32_t>{art->GetId()});

    // Only the student with a handset answers a poll of two students: one answer ends nothing,
    // and a second handset is not anyone's.
    ASSERT_TRUE(manager->StartSession(0));
    KDKPtr<KVMSession> session;
    manager->GetSession(&session);
    const auto questions = NewQuestions(session.Get(), {1});
    ASSERT_TRUE(manager->StartAssessment(ListOf(questions).Get(), false));
    Report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    Answer(1, 0x1, questions[0]->GetId());
    Settle();
    EXPECT_EQ(manager->GetResponseCount(), 0u);
    Answer(0, 0x1, questions[0]->GetId());
    ASSERT_TRUE(PumpUntil([&] { return host.ended == 1; }, 10)) << "one mapped student: everyone answered";
}

TEST_F(PollScreen, OnlyTheConnectedMasterIsTrackedAndADisconnectDuringAnActivityKeepsIt)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    EXPECT_FALSE(manager->IsDeviceConnected());
    ConnectUnit();
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
    EXPECT_EQ(manager->GetDevice(), master.Get()) << "the unit itself is never tracked";

    KDKPtr<KVMClass> math = NewClass(u"Math", 2);
    manager->SetClass(math.Get());
    ASSERT_TRUE(manager->StartSession(0));
    KDKPtr<KVMSession> session;
    manager->GetSession(&session);
    ASSERT_TRUE(manager->StartAssessment(ListOf(NewQuestions(session.Get(), {1})).Get(), false));
    unit->Disconnect();
    Settle();
    EXPECT_TRUE(manager->IsDeviceConnected()) << "kept during the activity";
    const int changes = host.deviceChanges;
    unit->Connect(&recorder, nullptr);
    Settle();
    EXPECT_EQ(host.deviceChanges, changes) << "the same device again is not news";
    EXPECT_EQ(manager->GetDevice(), master.Get());
}

TEST_F(PollScreen, AssessmentFlagsAndQuestionTypesFollowTheActivityAndTheButtonsMode)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    ConnectUnit();
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
    KDKPtr<KVMClass> math = NewClass(u"Math", 2);
    manager->SetClass(math.Get());
    ASSERT_TRUE(manager->StartSession(0));
    KDKPtr<KVMSession> session;
    manager->GetSession(&session);
    const auto questions = NewQuestions(session.Get(), {1, 2, 3});

    struct Case {
        uint32_t buttons;
        bool selfPaced;
        uint32_t flags;
    };
    for (const Case& c : {Case{1, false, 0x60000}, Case{0, false, 0}, Case{2, false, 0x20000},
                          Case{1, true, 0x463C00}, Case{0, true, 0x403C00}}) {
        KVMVoteView().settings->SetButtonsMode(c.buttons);
        ASSERT_TRUE(manager->StartAssessment(ListOf(questions).Get(), c.selfPaced));
        ASSERT_FALSE(recorder.started.empty());
        KVDAssessment* sent = recorder.started.back().Get();
        EXPECT_EQ(sent->GetFlags(), c.flags) << c.buttons << " " << c.selfPaced;
        std::vector<uint32_t> types;
        KDKPtr<KOSList> asked;
        sent->GetQuestions(&asked, 0);
        for (KOSInterface* item : Items(asked.Get())) types.push_back(static_cast<KVDQuestion*>(item)->GetType());
        EXPECT_EQ(types, (std::vector<uint32_t>{1, 4, 8}));
        EXPECT_EQ(manager->GetActivityState(), KVM_ACTIVITY_STARTING);
        EXPECT_EQ(manager->GetActivityKind(), c.selfPaced ? KVM_KIND_SELF_PACED : KVM_KIND_POLLING);
        Report(KVD_ASSESSMENT_STARTED);
        ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
        manager->StopActivity();
        EXPECT_EQ(manager->GetActivityState(), KVM_ACTIVITY_STOPPING);
        Report(KVD_ASSESSMENT_STOPPED);
        ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10));
    }

    // Attendance: one question of type 0 and id 0.
    ASSERT_TRUE(manager->StartAttendance());
    KDKPtr<KOSList> asked;
    recorder.started.back()->GetQuestions(&asked, 0);
    ASSERT_EQ(asked->GetCount(), 1u);
    auto* only = static_cast<KVDQuestion*>(Items(asked.Get()).front());
    EXPECT_EQ(recorder.started.back()->GetFlags(), 0x20600u);
    EXPECT_EQ(only->GetId(), 0u);
    EXPECT_EQ(manager->GetActivityKind(), KVM_KIND_ATTENDANCE);
}

TEST_F(PollScreen, APollEndsByItselfOnceEveryMappedStudentAnsweredAndOnlyWithAToolbar)
{
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> math;
    KDKPtr<KVMSession> session;
    KVMVoteViewManagerImpl* manager = nullptr;
    ASSERT_NO_FATAL_FAILURE(manager = PollingManager(3, &students, math, session));
    const auto questions = NewQuestions(session.Get(), {2});
    const uint32_t id = questions[0]->GetId();
    ASSERT_TRUE(manager->StartAssessment(ListOf(questions).Get(), false));
    Report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    EXPECT_EQ(host.started, 1);

    Answer(0, 0x1, id, 7);
    Answer(0, 0x4, id, 9);       // the same student again: replaces, not counted
    Answer(1, 0x20000, id);      // a raised hand: no answer
    Answer(40, 0x2, id);         // not mapped: dropped
    Settle();
    EXPECT_EQ(manager->GetResponseCount(), 1u);
    int32_t bits = 0, time = 0;
    ASSERT_TRUE(questions[0]->GetResponse(students[0].Get(), &bits, &time));
    EXPECT_EQ(bits, 4);
    EXPECT_EQ(time, 9);
    EXPECT_TRUE(KVMVoteView().settings->GetRaisedHands()[1]);
    EXPECT_EQ(host.ended, 0);
    Answer(1, 0x2, id);
    Answer(2, 0x1, id);
    ASSERT_TRUE(PumpUntil([&] { return host.ended == 1; }, 10));
    EXPECT_EQ(manager->GetActivityState(), KVM_ACTIVITY_STOPPING);
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_EQ(toolbar.counts.back(), 3u);
    Report(KVD_ASSESSMENT_STOPPED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10));
    EXPECT_EQ(host.stopped, 1);

    // Without a toolbar the same three answers leave the poll running.
    manager->SetToolbar(nullptr);
    ASSERT_TRUE(manager->StartAssessment(ListOf(questions).Get(), false));
    Report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    for (uint32_t handset : {0u, 1u, 2u}) Answer(handset, 0x1, id);
    Settle();
    EXPECT_EQ(manager->GetActivityState(), KVM_ACTIVITY_RUNNING);
    EXPECT_EQ(host.ended, 1);
}

// Every manager of the system process on the master hears a raised hand; the hand is toggled, and
// shown on the unit, once: by one of them, and by the other when that one goes.
TEST_F(PollScreen, ARaisedHandIsToggledOnceHoweverManyManagersTheSystemProcessHas)
{
    KVMVoteViewManagerImpl* first = NewManager(&host);
    RecordingHost otherHost;
    KVMVoteViewManagerImpl* second = NewManager(&otherHost);
    ConnectUnit();
    ASSERT_TRUE(PumpUntil([&] { return first->IsDeviceConnected() && second->IsDeviceConnected(); }, 10));
    auto shown = [&](uint32_t state) {
        int n = 0;
        for (const auto& sent : recorder.feedback_)
            for (const auto& [code, value] : sent) n += code == state ? 1 : 0;
        return n;
    };
    constexpr uint32_t kUp = 0x20000001, kDown = 0x20000002;

    Answer(1, 0x20000);
    Settle();
    EXPECT_TRUE(KVMVoteView().settings->GetRaisedHands()[1]) << "raised once, not raised and lowered";
    EXPECT_EQ(shown(kUp), 1);
    EXPECT_EQ(shown(kDown), 0);

    managers.erase(managers.begin());
    Answer(1, 0x20000);
    Settle();
    EXPECT_FALSE(KVMVoteView().settings->GetRaisedHands()[1]) << "the remaining manager lowers it";
    EXPECT_EQ(shown(kUp), 1);
    EXPECT_EQ(shown(kDown), 1);
}

TEST_F(PollScreen, ASelfPacedSubmissionCountsAndSendsTheScore)
{
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> math;
    KDKPtr<KVMSession> session;
    KVMVoteViewManagerImpl* manager = nullptr;
    ASSERT_NO_FATAL_FAILURE(manager = PollingManager(2, &students, math, session));
    const auto questions = NewQuestions(session.Get(), {2, 2, 2});
    for (const auto& question : questions) {
        question->SetCorrectAnswer(1);
        question->SetWeight(1);
    }
    KOS_DATETIME today{};
    KDKSystem->GetLocalTime(&today);
    students[0]->SetAttendance(today, math.Get(), KVM_ATTENDANCE_PRESENT);
    ASSERT_TRUE(manager->StartAssessment(ListOf(questions).Get(), true));
    Report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    Answer(0, 0x1, questions[0]->GetId());
    Answer(0, 0x1, questions[1]->GetId());
    Answer(0, 0x2, questions[2]->GetId());
    Settle();
    EXPECT_EQ(manager->GetResponseCount(), 0u) << "answers of a self-paced test are not counted";
    Answer(0, 0x10000);
    ASSERT_TRUE(PumpUntil([&] { return !recorder.feedback_.empty(); }, 10));
    EXPECT_EQ(manager->GetResponseCount(), 1u);
    ASSERT_EQ(recorder.feedback_.back().size(), 1u);
    EXPECT_EQ(recorder.feedback_.back()[0], (std::pair<uint32_t, uint32_t>{0x04000000, 67}));

    KVMVoteView().settings->SetSelfPacedShowScore(false);
    manager->SendScores(0x04000000);
    ASSERT_EQ(recorder.feedback_.back().size(), 2u);
    EXPECT_EQ(recorder.feedback_.back()[0].first, 0x02000000u);
    EXPECT_EQ(recorder.feedback_.back()[1].first, 0x02000000u);
}

TEST_F(PollScreen, AttendanceMarksMissingAndAbsentStudentsPresentAndKeepsTheOthers)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    ConnectUnit();
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> math = NewClass(u"Math", 5, &students);
    manager->SetClass(math.Get());
    KOS_DATETIME today{};
    KDKSystem->GetLocalTime(&today);
    const int32_t before[5] = {0, KVM_ATTENDANCE_ABSENT, KVM_ATTENDANCE_PRESENT, KVM_ATTENDANCE_TARDY,
                               KVM_ATTENDANCE_EXCUSED};
    for (int i = 1; i < 5; ++i) students[i]->SetAttendance(today, math.Get(), before[i]);
    ASSERT_TRUE(manager->StartAttendance());
    Report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    for (uint32_t handset = 0; handset < 5; ++handset) Answer(handset, 0x1);
    Settle(300);
    const int32_t after[5] = {KVM_ATTENDANCE_PRESENT, KVM_ATTENDANCE_PRESENT, KVM_ATTENDANCE_PRESENT,
                              KVM_ATTENDANCE_TARDY, KVM_ATTENDANCE_EXCUSED};
    for (int i = 0; i < 5; ++i) {
        int32_t value = -1;
        EXPECT_TRUE(students[i]->GetAttendance(today, math.Get(), &value));
        EXPECT_EQ(value, after[i]) << i;
    }
}

TEST_F(PollScreen, ARefusedStartLeavesTheManagerIdleAndTheOwnerFree)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    KVMVoteViewManagerImpl* other = NewManager(&host);
    EXPECT_NE(manager->GetManagerNumber(), other->GetManagerNumber());
    ConnectUnit();
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected() && other->IsDeviceConnected(); }, 10));
    KDKPtr<KVMClass> math = NewClass(u"Math", 2);
    manager->SetClass(math.Get());
    ASSERT_TRUE(manager->StartSession(0));
    KDKPtr<KVMSession> session;
    manager->GetSession(&session);
    const auto questions = NewQuestions(session.Get(), {1});
    // The device refuses while it runs an assessment of its own.
    KDKPtr<KVDAssessment> busy;
    ASSERT_TRUE(KVMVoteView().deviceFactory->CreateAssessment(&busy));
    ASSERT_TRUE(master->StartAssessment(busy.Get()));
    EXPECT_FALSE(manager->StartAssessment(ListOf(questions).Get(), false));
    EXPECT_EQ(manager->GetActivityState(), KVM_ACTIVITY_IDLE);
    EXPECT_TRUE(other->CanStartActivity());
    ASSERT_TRUE(master->StopAssessment());

    // One activity at a time: the second manager waits until the first lets go.
    ASSERT_TRUE(manager->StartAssessment(ListOf(questions).Get(), false));
    EXPECT_FALSE(other->IsDeviceAvailable());
    EXPECT_FALSE(manager->StartAssessment(ListOf(questions).Get(), false)) << "the owner itself cannot claim again";
    manager->StopActivity();
    EXPECT_TRUE(other->CanStartActivity());
}

TEST_F(PollScreen, TheSessionDeletedDuringAPollStopsThePadsAndFreesTheOwner)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    KVMVoteViewManagerImpl* other = NewManager(&host);
    ConnectUnit();
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected() && other->IsDeviceConnected(); }, 10));
    KDKPtr<KVMClass> math = NewClass(u"Math", 2);
    manager->SetClass(math.Get());
    ASSERT_TRUE(manager->StartSession(0));
    KDKPtr<KVMSession> session;
    manager->GetSession(&session);
    const auto questions = NewQuestions(session.Get(), {1});
    ASSERT_TRUE(manager->StartAssessment(ListOf(questions).Get(), false));
    Report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));

    // The gradebook deletes the session while the pads are polling.
    ASSERT_TRUE(math->DeleteSession(session.Get()));
    ASSERT_TRUE(PumpUntil([&] {
        KDKPtr<KVMSession> current;
        return !manager->GetSession(&current);
    }, 10));
    EXPECT_EQ(manager->GetActivityState(), KVM_ACTIVITY_IDLE);
    EXPECT_EQ(recorder.stops, 1) << "the pads were told to stop";
    EXPECT_TRUE(other->CanStartActivity()) << "the owner was let go";
    EXPECT_TRUE(manager->CanStartActivity());
    ASSERT_TRUE(manager->StartSession(0));
    KDKPtr<KVMSession> next;
    manager->GetSession(&next);
    EXPECT_TRUE(manager->StartAssessment(ListOf(NewQuestions(next.Get(), {1})).Get(), false));
}

} // namespace
