// KVMVoteViewManagerImpl: the live voting state of one host view: the current class and session,
// the tracked master vote device, the handset and student maps of the class, and the running
// activity (attendance, polling or a self-paced test) with its state machine.
//
// Events of the device manager, the tracked device, the vote model and the settings object reach
// OnEvent through the manager's event manager on the owner window's thread; application events
// (system process only) and window events arrive directly.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "KVMToolbarLink.h"
#include "KVMVoteViewModule.h"
#include "kdk/KDKEventManager.h"
#include "kvm/KVMVoteView.h"

class KVMVoteViewManagerImpl final : public KVMVoteViewManager, public KOSEventListenerCallback {
public:
    KVMVoteViewManagerImpl(KWSWindow* owner, KVMVoteViewManagerCallback* callback);

    // KOSInterface
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KVMVoteViewManager
    void SetClass(KVMClass* cls) override;
    bool StartSession(uint32_t type) override;
    void EndSession() override;
    bool GetSession(KVMSession** out) override;
    bool IsDeviceConnected() override { return m_device.IsValid(); }
    bool IsDeviceAvailable() override;
    bool CanStartActivity() override;
    uint32_t GetActivityState() override { return m_state; }
    uint32_t GetActivityKind() override { return m_kind; }
    bool StartAssessment(KOSList* questions, bool selfPaced) override;
    void StopActivity() override;
    void PrintSelfPacedTest() override;
    bool GetQuestionResult(KVMQuestion* question, KOSXMLElement** out) override;
    bool GetSessionResult(KVMSession* session, KOSXMLElement** out) override;
    uint32_t GetButtonsMode() override;
    bool GetSelfPacedShowScore() override;
    bool GetCaptureImage() override;

    // KOSEventListenerCallback
    void OnEvent(KOSEvent* event) override;

    // Used by the toolbar and the vote windows.
    void SetToolbar(KVMToolbarLink* toolbar) { m_toolbar = toolbar; }
    KVMToolbarLink* GetToolbar() const { return m_toolbar; }
    KVMVoteViewManagerCallback* GetCallback() const { return m_callback; }
    void FillClassList();
    bool GetCurrentClass(KVMClass** out);
    void StopActivityAndNotify();
    bool StartAttendance();
    void StopAttendance();
    void SendScores(uint32_t code);
    bool HasRaisedHand();
    void GetUnansweredStudents(KOSList** out);
    void SetActivityKind(uint32_t kind) { m_kind = kind; }
    uint32_t GetManagerNumber() const { return m_number; }
    KVDDevice* GetDevice() const { return m_device.Get(); }
    // The number of students who answered the current question.
    uint32_t GetResponseCount() const { return static_cast<uint32_t>(m_responded.size()); }

private:
    ~KVMVoteViewManagerImpl() override;

    void OnVoteDeviceConnectionChanged(KVDDevice* device);
    void OnVoteDeviceAssessmentStarted(KVDDevice* device);
    void OnVoteDeviceAssessmentStopped(KVDDevice* device);
    void OnVoteDeviceAssessmentResponse(KVDResponse* response);
    void OnRaisedHandsChanged();
    void OnApplicationEnded(KOSEvent* event);
    void AddStudentMapping();
    void SetSession(KVMSession* session);
    void ResetResponses();
    void OnStudentResponded(KVMStudent* student);
    void RecordAttendance(KVMStudent* student);
    void SendScore(uint32_t handset, KVMStudent* student);
    bool BuildScoreFeedback(KVMStudent* student, uint32_t handset, uint32_t code, KVDFeedback** out);
    void UpdateToolbar();
    void TrackDevice(KVDDevice* device);
    void ForgetDevice();
    // Stops the device's assessment and frees the owner, as a stop request does, without waiting
    // for the device's answer.
    void AbandonActivity();

    int32_t m_refCount = 1;
    const uint32_t m_number;
    KDKPtr<KWSWindow> m_owner;
    KVMVoteViewManagerCallback* m_callback;
    KVMToolbarLink* m_toolbar = nullptr;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KDKEventManager> m_events;
    KDKPtr<KVDDevice> m_device;
    uint32_t m_state = KVM_ACTIVITY_IDLE;
    uint32_t m_kind = KVM_KIND_NONE_ACTIVITY;
    KDKPtr<KVMClass> m_class;
    KDKPtr<KVMSession> m_session;
    KDKPtr<KOSList> m_questions;
    KDKPtr<KVDAssessment> m_assessment;
    std::map<uint32_t, bool> m_responded;
    std::map<uint32_t, KDKPtr<KVMStudent>> m_handsets;
    std::map<uint32_t, KDKPtr<KVMStudent>> m_students;
    bool m_listensToApplications = false;
};
