// What the add-in's tests share: a core on the headless display with the window and graphics
// systems and the add-in's resource package, and recorded vote objects (classes, a session that
// keeps the questions it makes, a manager, a tool bar and their factory) that the tests read.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "HeadlessWindowEnvironment.h"
#include "KVMPowerPointPlugin.h"
#include "KVMStandInHost.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSString.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kgs/KGSGraphicsFactory.h"

inline HeadlessTestCore slideCore;

inline const bool kSlideEnvironment = HeadlessWindowEnvironment::Add(
    slideCore,
    [](HeadlessTestCore& core) {
        core.Start("slideaddin", 59400, {"framekit.so", "paintkit.so"}, 2,
                   {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                    IID_KGSGraphicsManager});
    },
    u"slideaddin.krf", true);

// Runs the calling thread's messages for `milliseconds`.
inline void SlidePump(uint64_t milliseconds = 30)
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

inline std::u16string ResourceText(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

// Objects the test owns: counted, never freed by a release.
template <class I>
class Owned : public I {
public:
    uint32_t AddRef() override { return ++count; }
    uint32_t Release() override { return --count; }
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    uint32_t count = 1;
};

class FakeClass final : public Owned<KVMClass> {
public:
    FakeClass(uint32_t id, std::u16string name) : id(id), name(std::move(name)) {}
    uint32_t GetId() override { return id; }
    bool GetName(KOSString** out) override { return KDKObjectFactory->CreateString(name.c_str(), out); }
    bool SetName(const char16_t* n) override { return name = n, true; }
    bool IsHidden() override { return false; }
    bool AddStudent(KVMStudent*) override { return false; }
    bool RemoveStudent(KVMStudent*) override { return false; }
    bool GetStudents(KOSList** out, uint32_t) override { return *out = nullptr, false; }
    bool GetAttendanceDates(KOSList** out, uint32_t) override { return *out = nullptr, false; }
    bool CreateSession(const char16_t*, int32_t, KOS_DATETIME, KVMSession** out) override { return *out = nullptr, false; }
    bool CreateSessionNow(const char16_t*, int32_t, KVMSession** out) override { return *out = nullptr, false; }
    bool GetSession(uint32_t, KVMSession** out) override { return *out = nullptr, false; }
    bool GetSessions(KOSList** out, uint32_t) override { return *out = nullptr, false; }
    bool DeleteSession(KVMSession*) override { return false; }
    bool SetHandset(KVMStudent*, int32_t) override { return false; }
    bool GetHandset(KVMStudent*, int32_t*) override { return false; }
    bool GetTotalAverageScore(float*, float*) override { return false; }
    bool GetStudentTotalScore(KVMStudent*, float*, float*) override { return false; }
    bool GetEventSource(KOSEventSource** out) override { return *out = nullptr, false; }

    uint32_t id;
    std::u16string name;
};

class FakeQuestion final : public Owned<KVMQuestion> {
public:
    explicit FakeQuestion(int32_t type) : type(type) {}
    uint32_t GetId() override { return 1; }
    int32_t GetType() override { return type; }
    bool GetText(KOSString** out) override { return *out = nullptr, false; }
    bool GetAnswers(KOSArray** out) override { return *out = nullptr, false; }
    bool GetCorrectAnswer(int32_t* out) override { return *out = correct, true; }
    bool GetWeight(float* out) override { return *out = weight, true; }
    bool AllowsPartialCredit() override { return false; }
    bool SetType(int32_t t) override { return type = t, true; }
    bool SetText(const char16_t* t) override { return text = t, true; }
    bool SetAnswers(KOSArray* a) override
    {
        answers.clear();
        for (uint32_t i = 0; a != nullptr && i < a->GetCount(); ++i) {
            KOSInterface* item = nullptr; // borrowed: the array holds the add-in's strings
            if (a->GetAt(i, &item) && item != nullptr) answers.push_back(static_cast<KOSString*>(item)->GetBuffer());
        }
        return true;
    }
    bool SetCorrectAnswer(int32_t mask) override { return correct = mask, true; }
    bool SetWeight(float w) override { return weight = w, true; }
    bool SetAllowPartialCredit(bool) override { return true; }
    bool GetImage(KGSImage** out) override { return *out = nullptr, false; }
    bool SetImage(KGSImage* i) override { return hasImage = i != nullptr, true; }
    bool GetSession(KVMSession** out) override { return *out = nullptr, false; }
    int32_t GetResponseCount() override { return 0; }
    bool SetResponse(KVMStudent*, int32_t, int32_t) override { return false; }
    bool GetResponse(KVMStudent*, int32_t*, int32_t*) override { return false; }
    bool GetPoints(KVMStudent*, float*, float*) override { return false; }
    bool GetAveragePoints(float*, float*) override { return false; }
    bool GetAnswerStatistics(int32_t, int32_t*, int32_t*) override { return false; }

    int32_t type;
    std::u16string text;
    std::vector<std::u16string> answers;
    int32_t correct = 0;
    // The vote model's weight of a new question.
    float weight = 1.0f;
    bool hasImage = false;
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

class RecordingManager final : public Owned<KVMVoteViewManager> {
public:
    void SetClass(KVMClass* cls) override { classesSet.push_back(cls); }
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
    uint32_t GetActivityState() override { return KVM_ACTIVITY_IDLE; }
    uint32_t GetActivityKind() override { return KVM_KIND_NONE_ACTIVITY; }
    bool StartAssessment(KOSList* questions, bool selfPaced) override
    {
        Start start{{}, selfPaced};
        KDKPtr<KOSEnumeration> items;
        if (questions != nullptr && questions->GetEnumeration(&items) && items.IsValid())
            while (items->HasMoreElements()) {
                KOSInterface* item = nullptr;
                if (!items->GetNextElement(&item) || item == nullptr) break;
                start.questions.push_back(static_cast<KVMQuestion*>(item));
            }
        starts.push_back(start);
        return true;
    }
    void StopActivity() override {}
    void PrintSelfPacedTest() override {}
    bool GetQuestionResult(KVMQuestion*, KOSXMLElement** out) override { return *out = nullptr, false; }
    bool GetSessionResult(KVMSession*, KOSXMLElement** out) override { return *out = nullptr, false; }
    uint32_t GetButtonsMode() override { return 0; }
    bool GetSelfPacedShowScore() override { return false; }
    bool GetCaptureImage() override { return true; }

    struct Start {
        std::vector<KVMQuestion*> questions;
        bool selfPaced;
    };
    KVMSession* session = nullptr;
    std::vector<KVMClass*> classesSet;
    std::vector<Start> starts;
};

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

// Makes a 180 x 40 tool bar strip in the window it is given.
class RecordingFactory final : public Owned<KVMVoteViewFactory> {
public:
    bool CreateToolbar(uint32_t f, KWSWindow*, KVMVoteViewManager*, KWSWindow* parent,
                       KVMVoteViewToolbar** out) override
    {
        flags = f;
        ++toolbars;
        toolbar.strip.Release();
        KDKWindowFactory->CreateWindow(u"", 0, 0, 180, 40, 0, 0, parent, &toolbar.strip);
        *out = &toolbar;
        toolbar.AddRef();
        return toolbar.strip.IsValid();
    }
    bool CreateManager(KWSWindow*, KVMVoteViewManagerCallback*, KVMVoteViewManager** out) override
    {
        *out = &manager;
        manager.AddRef();
        return true;
    }
    RecordingManager manager;
    RecordingToolbar toolbar;
    uint32_t flags = 0;
    int toolbars = 0;
};

// An add-in over a stand-in host and a recorded vote view, connected.
class SlideAddinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        factory.manager.session = &session;
        plugin = std::make_unique<KVMPowerPointPlugin>(&host);
        plugin->Connect(&factory);
    }
    void TearDown() override
    {
        plugin.reset();
        SlidePump(10);
    }
    // A question slide of `count` answers inserted at the end, then made the current slide.
    std::shared_ptr<KVMStandInSlide> Insert(KVMAddinButton button)
    {
        host.selectedSlides.clear();
        if (!host.slides.empty()) host.GoToSlide(static_cast<int32_t>(host.slides.size()));
        plugin->OnButtonClick(button);
        return host.At(host.viewSlide);
    }

    KVMStandInHost host;
    FakeSession session;
    RecordingFactory factory;
    std::unique_ptr<KVMPowerPointPlugin> plugin;
};
