// Stand-ins for the vote view the notebook hosts: a factory whose manager and toolbar record what
// the notebook asks of them and whose state the test sets, and a session that keeps the questions
// made in it. The manager's callback is the notebook's vote view window; the test plays the
// device by calling it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CollectionItems.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSImage.h"
#include "kos/KOSCollections.h"
#include "kos/KOSString.h"
#include "kos/KOSXML.h"
#include "kvm/KVMModel.h"
#include "kvm/KVMVoteView.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowFactory.h"

// Counted; `alive` (may be null) is cleared when the object is destroyed.
template <class Interface>
class VoteFakeCounted : public Interface {
public:
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t n = --m_count;
        if (n == 0) delete this;
        return n;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }

private:
    uint32_t m_count = 1;
};

class FakeVoteQuestion final : public VoteFakeCounted<KVMQuestion> {
public:
    explicit FakeVoteQuestion(int32_t type) : type(type) {}
    uint32_t GetId() override { return 0; }
    int32_t GetType() override { return type; }
    bool GetText(KOSString**) override { return false; }
    bool GetAnswers(KOSArray**) override { return false; }
    bool GetCorrectAnswer(int32_t* out) override
    {
        *out = correct;
        return true;
    }
    bool GetWeight(float* out) override
    {
        *out = weight;
        return true;
    }
    bool AllowsPartialCredit() override { return false; }
    bool SetType(int32_t t) override
    {
        type = t;
        return true;
    }
    bool SetText(const char16_t* t) override
    {
        text = t != nullptr ? t : u"";
        return true;
    }
    bool SetAnswers(KOSArray* list) override
    {
        answers.clear();
        for (uint32_t i = 0; list != nullptr && i < list->GetCount(); ++i) {
            KOSInterface* item = nullptr;
            list->GetAt(i, &item);
            auto* s = static_cast<KOSString*>(item);
            answers.emplace_back(s != nullptr ? std::u16string(s->GetBuffer(), s->GetLength()) : u"");
        }
        return true;
    }
    bool SetCorrectAnswer(int32_t mask) override
    {
        correct = mask;
        return true;
    }
    bool SetWeight(float w) override
    {
        weight = w;
        return true;
    }
    bool SetAllowPartialCredit(bool) override { return true; }
    bool GetImage(KGSImage**) override { return false; }
    bool SetImage(KGSImage* picture) override
    {
        image = picture;
        return true;
    }
    bool GetSession(KVMSession**) override { return false; }
    int32_t GetResponseCount() override { return 0; }
    bool SetResponse(KVMStudent*, int32_t, int32_t) override { return false; }
    bool GetResponse(KVMStudent*, int32_t*, int32_t*) override { return false; }
    bool GetPoints(KVMStudent*, float*, float*) override { return false; }
    bool GetAveragePoints(float*, float*) override { return false; }
    bool GetAnswerStatistics(int32_t, int32_t*, int32_t*) override { return false; }

    int32_t type;
    std::u16string text;
    std::vector<std::u16string> answers;
    int32_t correct = -1;
    float weight = -1;
    KDKPtr<KGSImage> image;
};

class FakeVoteSession final : public VoteFakeCounted<KVMSession> {
public:
    uint32_t GetId() override { return 1; }
    bool GetName(KOSString**) override { return false; }
    bool SetName(const char16_t*) override { return false; }
    bool GetDate(KOS_DATETIME*) override { return false; }
    bool GetType(int32_t*) override { return false; }
    bool SetType(int32_t) override { return false; }
    bool GetWeight(int32_t*) override { return false; }
    bool SetWeight(int32_t) override { return false; }
    bool CreateQuestion(int32_t type, KVMQuestion** out) override
    {
        auto* question = new FakeVoteQuestion(type);
        made.emplace_back(question);
        *out = question;
        return true;
    }
    bool GetQuestion(uint32_t, KVMQuestion**) override { return false; }
    bool DeleteQuestion(KVMQuestion*) override { return false; }
    bool GetQuestions(KOSList**, uint32_t) override { return false; }
    bool GetClass(KVMClass**) override { return false; }
    bool GetPoints(float*, bool*) override { return false; }
    bool SetPoints(float) override { return false; }
    bool SetScore(KVMStudent*, float) override { return false; }
    bool GetScore(KVMStudent*, float*, float*, int32_t*, bool*) override { return false; }
    bool GetAverageScore(float*, float*) override { return false; }
    bool GetEventSource(KOSEventSource**) override { return false; }

    std::vector<KDKPtr<FakeVoteQuestion>> made;
};

// A question result record <RESULT NAME="..."/> for the question's text.
inline KDKPtr<KOSXMLElement> FakeResultRecord(const std::u16string& name)
{
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> element;
    if (KDKXMLFromString((u"<RESULT NAME=\"" + name + u"\"/>").c_str(), &document)) document->GetDocumentElement(&element);
    return element;
}

class FakeVoteManager final : public VoteFakeCounted<KVMVoteViewManager> {
public:
    explicit FakeVoteManager(KVMVoteViewManagerCallback* host, bool* alive) : host(host), alive(alive)
    {
        if (alive != nullptr) *alive = true;
    }
    ~FakeVoteManager() override
    {
        if (alive != nullptr) *alive = false;
    }
    void SetClass(KVMClass*) override {}
    bool StartSession(uint32_t) override
    {
        session = KDKPtr<FakeVoteSession>(new FakeVoteSession);
        session->Release();
        ++sessionsStarted;
        return true;
    }
    void EndSession() override { session.Release(); }
    bool GetSession(KVMSession** out) override
    {
        *out = session.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    bool IsDeviceConnected() override { return connected; }
    bool IsDeviceAvailable() override { return connected; }
    bool CanStartActivity() override { return connected && state == KVM_ACTIVITY_IDLE; }
    uint32_t GetActivityState() override { return state; }
    uint32_t GetActivityKind() override { return kind; }
    bool StartAssessment(KOSList* questions, bool selfPaced) override
    {
        polled.push_back(questions != nullptr ? questions->GetCount() : 0);
        std::vector<std::u16string> texts;
        for (KOSInterface* item : Items(questions)) texts.push_back(static_cast<FakeVoteQuestion*>(item)->text);
        polledTexts.push_back(std::move(texts));
        polledSelfPaced.push_back(selfPaced);
        state = KVM_ACTIVITY_RUNNING;
        kind = selfPaced ? KVM_KIND_SELF_PACED : KVM_KIND_POLLING;
        host->OnAssessmentStarted();
        return true;
    }
    // The device confirms later (Confirm).
    void StopActivity() override
    {
        ++stops;
        if (state != KVM_ACTIVITY_IDLE) state = KVM_ACTIVITY_STOPPING;
    }
    void PrintSelfPacedTest() override { ++prints; }
    bool GetQuestionResult(KVMQuestion* question, KOSXMLElement** out) override
    {
        auto* asked = static_cast<FakeVoteQuestion*>(question);
        KDKPtr<KOSXMLElement> record = FakeResultRecord(asked != nullptr ? asked->text : u"?");
        *out = record.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    bool GetSessionResult(KVMSession*, KOSXMLElement** out) override
    {
        KDKPtr<KOSXMLElement> record = FakeResultRecord(u"session");
        *out = record.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    uint32_t GetButtonsMode() override { return buttonsMode; }
    bool GetSelfPacedShowScore() override { return false; }
    bool GetCaptureImage() override { return false; }

    // The device's confirmation of the stop.
    void Confirm()
    {
        state = KVM_ACTIVITY_IDLE;
        host->OnAssessmentStopped();
    }
    void Connect(bool on)
    {
        connected = on;
        host->OnDeviceConnectionChanged(nullptr);
    }

    KVMVoteViewManagerCallback* host;
    bool* alive;
    KDKPtr<FakeVoteSession> session;
    bool connected = false;
    uint32_t state = KVM_ACTIVITY_IDLE;
    uint32_t kind = KVM_KIND_NONE_ACTIVITY;
    uint32_t buttonsMode = 0;
    std::vector<uint32_t> polled;
    // Each poll's question texts in the order given, and whether it was self-paced.
    std::vector<std::vector<std::u16string>> polledTexts;
    std::vector<bool> polledSelfPaced;
    int sessionsStarted = 0, stops = 0, prints = 0;
};

class FakeVoteToolbar final : public VoteFakeCounted<KVMVoteViewToolbar> {
public:
    explicit FakeVoteToolbar(KWSWindow* parent)
    {
        KDKWindowFactory->CreateWindow(u"VOTE_TOOLBAR", 0, 0, 640, 44, KWS_STYLE_VISIBLE, 0, parent, &window);
    }
    ~FakeVoteToolbar() override
    {
        if (window.IsValid()) window->Close();
    }
    bool GetWindow(KWSWindow** out) override
    {
        *out = window.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    void UpdateState() override { ++updates; }
    void ApplyClassSelection() override {}

    KDKPtr<KWSWindow> window;
    int updates = 0;
};

// Lives on the test's stack; what it made is held by the notebook.
class FakeVoteViewFactory final : public KVMVoteViewFactory {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (id != nullptr && (*id == IID_KVMVoteViewFactory || *id == IID_KOSInterface)) {
            *out = static_cast<KVMVoteViewFactory*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }
    bool CreateToolbar(uint32_t flags, KWSWindow* classDropDown, KVMVoteViewManager*, KWSWindow* parent,
                       KVMVoteViewToolbar** out) override
    {
        toolbarFlags = flags;
        externalDropDown = classDropDown != nullptr;
        toolbar = new FakeVoteToolbar(parent);
        *out = toolbar;
        return true;
    }
    bool CreateManager(KWSWindow*, KVMVoteViewManagerCallback* callback, KVMVoteViewManager** out) override
    {
        manager = new FakeVoteManager(callback, &managerAlive);
        *out = manager;
        return true;
    }

    FakeVoteManager* manager = nullptr; // held by the notebook
    FakeVoteToolbar* toolbar = nullptr; // held by the notebook
    bool managerAlive = false;
    uint32_t toolbarFlags = 0;
    bool externalDropDown = true;
};
