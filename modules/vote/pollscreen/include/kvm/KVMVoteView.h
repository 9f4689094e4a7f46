// The vote view: what a host program (the notebook, the quick-poll program, the presentation
// add-in) embeds to run polls, self-paced tests and attendance on the vote pads. The host asks
// the root for the factory, creates one manager for its window and callback and, where it shows
// one, a toolbar for that manager.
//
// The manager follows the vote model's classes, sessions and students and the connected master
// vote device; one activity at a time runs per desktop, claimed through the shared vote settings
// object "KVMVoteSettings". Every call to the manager and every callback runs on the thread of
// the manager's owner window.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSInterface.h"
#include "kos/KOSXML.h"

class KWSWindow;
class KGSImage;
class KVMClass;
class KVMSession;
class KVMQuestion;
class KVDDevice;

KOS_DEFINE_ID(IID_KVMVoteViewFactory, "{2BB1BCEC-164D-47CC-BD4F-FC8B566A73B5}");
KOS_DEFINE_ID(IID_KVMVoteViewManager, "{80681141-40DB-4C3E-9F15-C98C76A1B1FD}");
KOS_DEFINE_ID(IID_KVMVoteViewToolbar, "{38A782AC-9F58-420D-BAAB-2FF394FC6C13}");
// Events cast by the vote settings object, group 0: code 0 raised hands changed, 1 settings
// changed, 2 activity owner changed.
KOS_DEFINE_ID(KVM_EVENT_TYPE_VOTE_VIEW, "{44374393-7896-4416-92A4-DB83D0E40B4B}");

inline constexpr uint8_t KVM_VOTE_VIEW_RAISED_HANDS = 0;
inline constexpr uint8_t KVM_VOTE_VIEW_SETTINGS = 1;
inline constexpr uint8_t KVM_VOTE_VIEW_OWNER = 2;

// Activity states and kinds (KVMVoteViewManager::GetActivityState, GetActivityKind).
inline constexpr uint32_t KVM_ACTIVITY_IDLE = 0, KVM_ACTIVITY_STARTING = 1, KVM_ACTIVITY_RUNNING = 2,
                          KVM_ACTIVITY_STOPPING = 3;
inline constexpr uint32_t KVM_KIND_NONE_ACTIVITY = 0, KVM_KIND_ATTENDANCE = 1, KVM_KIND_POLLING = 2,
                          KVM_KIND_SELF_PACED = 3;

// What the manager tells its host and asks of it. Every operation does nothing by default (the
// queries answer false); a host overrides what it needs. Not counted: the host keeps it alive
// while the manager exists.
class KVMVoteViewManagerCallback {
public:
    virtual ~KVMVoteViewManagerCallback() = default;
    virtual void OnDeviceConnectionChanged(KVDDevice*) {}
    virtual void OnClassAdded(KVMClass*) {}
    virtual void OnClassRemoved(KVMClass*) {}
    virtual void OnClassChanged(KVMClass*) {}
    virtual void OnSessionChanged() {}
    virtual void OnAssessmentStarted() {}
    virtual void OnAssessmentStopped() {}
    // Gather the questions to ask and hand them to the manager's StartAssessment.
    virtual void GetQuestion(bool /*selfPaced*/, int32_t /*questionType*/, int32_t /*answerCount*/) {}
    virtual void OnActivityEnded() {}
    virtual bool HasQuestions(bool /*all*/) { return false; }
    // A new list of the MM_VOTE_QUESTION elements of the document, in page order.
    virtual bool GetQuestions(KOSList** /*out*/) { return false; }
    // A picture of the question at `position` (1, 2, ...) of GetQuestions.
    virtual bool GetQuestionImage(uint32_t /*position*/, KGSImage** /*out*/) { return false; }
    virtual void OnSettingsChanged() {}
    virtual void OnClassSelected(const char16_t* /*name*/) {}
};

// The vote toolbar of a manager: the host places its window and releases it before the manager.
class KVMVoteViewToolbar : public KOSInterface {
public:
    // The toolbar's strip, with a reference for the caller.
    virtual bool GetWindow(KWSWindow** out) = 0;
    // Recomputes every control from the manager's state.
    virtual void UpdateState() = 0;
    // Handles the class list's current item as if the user had just chosen it.
    virtual void ApplyClassSelection() = 0;
};

class KVMVoteViewManager : public KOSInterface {
public:
    // Ends the current session, lowers every raised hand and makes `cls` (may be null) current.
    virtual void SetClass(KVMClass* cls) = 0;
    // A new session of `type` (0 test, 0x10000 homework, 0xFFFF0000 other) for the current class,
    // asking the user for a class when none is current; false without a class.
    virtual bool StartSession(uint32_t type) = 0;
    virtual void EndSession() = 0;
    virtual bool GetSession(KVMSession** out) = 0;
    virtual bool IsDeviceConnected() = 0;
    // A device is tracked and no other manager of the desktop runs an activity.
    virtual bool IsDeviceAvailable() = 0;
    virtual bool CanStartActivity() = 0;
    virtual uint32_t GetActivityState() = 0;
    virtual uint32_t GetActivityKind() = 0;
    // Polls `questions` (KVMQuestion objects), or runs them as a self-paced test.
    virtual bool StartAssessment(KOSList* questions, bool selfPaced) = 0;
    virtual void StopActivity() = 0;
    // Writes the printout of the host's questions for the current class and opens it.
    virtual void PrintSelfPacedTest() = 0;
    // MM_VOTE_QUESTION_RESULT of `question` (null: the polled one); the caller owns the element.
    virtual bool GetQuestionResult(KVMQuestion* question, KOSXMLElement** out) = 0;
    // MM_VOTE_SESSION_RESULT of `session` (null: the current one).
    virtual bool GetSessionResult(KVMSession* session, KOSXMLElement** out) = 0;
    virtual uint32_t GetButtonsMode() = 0;
    virtual bool GetSelfPacedShowScore() = 0;
    virtual bool GetCaptureImage() = 0;
};

class KVMVoteViewFactory : public KOSInterface {
public:
    // The vote toolbar for `manager` in `parent`; `flags` choose its buttons.
    virtual bool CreateToolbar(uint32_t flags, KWSWindow* classDropDown, KVMVoteViewManager* manager, KWSWindow* parent,
                               KVMVoteViewToolbar** out) = 0;
    // A manager whose events are handled on `owner`'s thread and reported to `callback`.
    virtual bool CreateManager(KWSWindow* owner, KVMVoteViewManagerCallback* callback, KVMVoteViewManager** out) = 0;
};
