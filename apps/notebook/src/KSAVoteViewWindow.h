// KSAVoteViewWindow: classroom voting in the notebook. It keeps the vote view's manager and its
// toolbar in a dock at the bottom of the notebook's frame and is the manager's host: the
// notebook's vote-question objects (multimedia objects whose metadata holds an MM_VOTE_QUESTION
// block) are the questions it polls. It follows the document through the document manager,
// numbers the questions in page order, writes each poll's state into the current page's question
// object and the results into the page's result objects when the device confirms the stop.
//
// Lifetime: the main window holds the first reference, the document manager another from
// AddControl until Shutdown removes the control; the window is destroyed when its count reaches
// 0, whoever lets go last. Everything runs on the notebook's main (window) thread: the document
// casts its events synchronously there and the manager posts its device events to its owner.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMContainers.h"
#include "kom/KOMDocumentManager.h"
#include "kos/KOSXML.h"
#include "kvm/KVMModel.h"
#include "kvm/KVMVoteView.h"
#include "kws/KWSDockWindow.h"

// Metadata keys of the vote objects.
inline constexpr char16_t KSA_VOTE_QUESTION[] = u"MM_VOTE_QUESTION";
inline constexpr char16_t KSA_VOTE_QUESTION_RESULT[] = u"MM_VOTE_QUESTION_RESULT";
inline constexpr char16_t KSA_VOTE_SESSION_RESULT[] = u"MM_VOTE_SESSION_RESULT";
inline constexpr char16_t KSA_VOTE_QUESTION_NUMBER[] = u"MM_VOTE_QUESTION_NUMBER";
inline constexpr char16_t KSA_VOTE_QUESTION_MODE[] = u"MM_VOTE_QUESTION_MODE";
inline constexpr char16_t KSA_EDIT_MODE_ENABLED[] = u"MM_EDIT_MODE_ENABLED";
inline constexpr char16_t KSA_VOTE_DEVICE_CONNECTED[] = u"MM_VOTE_DEVICE_CONNECTED";
inline constexpr char16_t KSA_VOTE_RAINBOW[] = u"MM_VOTE_RAINBOW";
inline constexpr char16_t KSA_QUESTION_CHANGE_MODE[] = u"MM_QUESTION_CHANGE_MODE";

// The notebook's command that prints the document's questions as a self-paced test.
inline constexpr uint32_t KSA_PRINT_SELF_PACED_TEST = 0x40000009;

// Turns an MM_VOTE_QUESTION block into a question of `session`:
//
//   <QUESTION TYPE="TF|AB|ABC|ABCD|ABCDE" WEIGHT="<%f, default 1>" DATA_TYPE="IMAGE">
//     <TEXT>question text or the NAME of a STRING below</TEXT>
//     <ANSWER CORRECT="YES">answer text or a STRING's NAME</ANSWER> ... in answer order
//     <RESOURCE><STRINGTABLE><STRING NAME="...">text</STRING>...</STRINGTABLE></RESOURCE>
//   </QUESTION>
//
// TF makes a true/false question (type 1), the letters a multiple-choice one (type 2); the number
// of ANSWER elements must be the number of letters (2 for TF), so another TYPE makes nothing. A
// correct answer at position p sets bit p of the correct-answer mask. A weight that is not a
// finite number stays 1. DATA_TYPE "IMAGE" adds a picture of `page` (may be null: no picture).
// False, out null, when no question is made.
bool KSABuildVoteQuestion(KOSXMLElement* block, KVMSession* session, KOMObject* page, KVMQuestion** out);

// The picture of `page` fitted into 480 x 360, centred along the axis it does not fill.
bool KSARenderPageImage(KOMObject* page, KGSImage** out);

class KSAVoteViewWindow final : public KVMVoteViewManagerCallback, public KOMControl, public KDKWindow<KWSDockWindow> {
public:
    // The dock on `frame` with the manager and toolbar of `factory` (borrowed for the
    // construction); `documents` is held and the window registers with it as a control. Without
    // a factory, or when the dock cannot be made, the window stays empty and does nothing.
    KSAVoteViewWindow(KVMVoteViewFactory* factory, KOMDocumentManager* documents, KWSWindow* frame);
    ~KSAVoteViewWindow() override;

    // Takes the window out of its document manager (which lets its reference go), lets the
    // document go and closes the dock. The caller then releases its own reference. Harmless when
    // repeated.
    void Shutdown();

    // Whether the notebook may close: always while no activity runs, else as the teacher answers.
    bool CanClose();
    // Whether the document holds at least one vote question.
    bool HasQuestions() const { return !m_questions.empty(); }

    // Borrowed: valid while the window lives (null when it could not be made).
    KWSDockWindow* Dock() const { return m_dock.Get(); }
    KVMVoteViewManager* Manager() const { return m_voteManager.Get(); }
    KVMVoteViewToolbar* Toolbar() const { return m_toolbar.Get(); }

    // How the window asks the teacher: (owner, caption, text, message-box style) -> the answer
    // (4 yes). Tests replace it.
    using Ask = uint32_t (*)(KWSWindow* owner, const char16_t* caption, const char16_t* text, uint32_t style);
    static Ask& AskHook();

    // KOSInterface.
    uint32_t AddRef() override { return ++m_refCount; }
    // Destroys the window at 0.
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KVMVoteViewManagerCallback.
    void OnDeviceConnectionChanged(KVDDevice* device) override;
    void OnSessionChanged() override;
    void OnAssessmentStarted() override;
    void OnAssessmentStopped() override;
    void GetQuestion(bool all, int32_t kind, int32_t count) override;
    bool HasQuestions(bool all) override;
    bool GetQuestions(KOSList** out) override;
    bool GetQuestionImage(uint32_t number, KGSImage** out) override;
    void OnSettingsChanged() override;

    // KOMControl; the dock's command events keep the window wrapper's handler.
    using KDKWindow<KWSDockWindow>::OnCommand;
    void OnCommandStates(KOM_COMMAND_STATE*, uint32_t) override {}
    bool OnCommand(uint32_t command) override;
    void OnLoadBegin() override {}
    void OnLoadEnd() override {}
    void OnLoadProgress(uint32_t, uint32_t, uint32_t) override {}
    void OnSaveBegin() override {}
    void OnSaveEnd() override {}
    void OnSaveProgress(uint32_t, uint32_t, uint32_t) override {}
    void OnConvertBegin() override {}
    void OnConvertEnd() override {}
    void OnConvertProgress(uint32_t) override {}
    void OnDeviceAttached(KCSDevice*) override {}
    void OnDeviceDetached() override {}
    void OnDeviceConnectionChanged(KCSDevice*) override {}
    void OnDocumentRenamed(KOMDocumentObject* document) override { SetDocument(document); }
    void OnModifiedChanged(bool) override {}
    void OnPageChanged(uint32_t, uint32_t) override {}
    bool QueryHost(const char16_t*, uint32_t, uint32_t, uint32_t*) override { return false; }
    void OnClosed() override {}

    // The dock's listener hears the document too: its events go to the document handlers, the
    // rest to the window wrapper.
    void OnEvent(KOSEvent* event) override;

private:
    // Lets the document, the manager and the toolbar go and closes the dock.
    void Close();
    void SetDocument(KOMDocumentObject* document);
    void Scan(KOMObject* container);
    void Track(KOMObject* object);
    void Untrack(KOMObject* object);
    void UntrackAll(KOMObject* container);
    // Calls `visit` with each page holding a tracked question and that question, in page order.
    void ForEachQuestionPage(const std::function<void(KOMObject* page, KOMObject* question)>& visit);
    void NumberQuestions();
    void UpdateCommandState();
    void UpdateDockVisibility();
    // The current page's question object; null when it has none.
    KDKPtr<KOMObject> CurrentQuestion();
    void UpdateQuestionModes();
    void UpdateDeviceConnected();
    void UpdateRainbow();
    void OnCurrentPageChanged(KOMObject* page);
    void OnQuestionChangeMode(KOMObject* object, const char16_t* key);
    void WriteQuestionResults();
    void WriteSessionResults();
    bool IsOnCurrentPage(KOMObject* object);
    void ClearResultHolders();

    uint32_t m_refCount = 1;
    bool m_shutDown = false;
    KDKPtr<KOMDocumentManager> m_documents;
    KDKPtr<KWSDockWindow> m_dock;
    KDKPtr<KVMVoteViewManager> m_voteManager;
    KDKPtr<KVMVoteViewToolbar> m_toolbar;
    KDKPtr<KOMDocumentObject> m_document;
    uint32_t m_documentEventType = 0;
    // The id of the page that was current when the document last said so: a page-change event
    // arrives once the new page is current, and the poll on the old one must still be ended.
    uint32_t m_currentPageId = 0xFFFFFFFF;
    // page id -> its question object (the last one tracked on the page).
    std::map<uint32_t, KDKPtr<KOMObject>> m_questions;
    // question object id -> its page id.
    std::map<uint32_t, uint32_t> m_questionPages;
    // question number (from 1) -> page id.
    std::map<uint32_t, uint32_t> m_numbers;
    std::vector<KDKPtr<KOMObject>> m_questionResultHolders;
    std::vector<KDKPtr<KOMObject>> m_sessionResultHolders;
    // question object id -> the question made for it in the current session.
    std::map<uint32_t, KDKPtr<KVMQuestion>> m_asked;
    // The questions of the poll last started.
    KDKPtr<KOSList> m_assessment;
    bool m_changingMode = false;
};
