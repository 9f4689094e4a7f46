// KVMVoteViewToolbarImpl: the strip a host shows to run votes: the class drop-down, attendance,
// the poll button with its elapsed-time clock and response counter, results, raised hands, the
// self-paced test, its printout and the vote settings. Button presses become requests to the vote
// view manager and its host callback; the manager drives the strip back through KVMToolbarLink.
//
// Everything runs on the window thread; timer ticks reach it through the toolbar's event manager.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "KVMToolbarLink.h"
#include "KVMVoteViewResultsWindow.h"
#include "KVMVoteViewSelfPacedWindow.h"
#include "KVMVoteViewStudentWindow.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"
#include "kvm/KVMVoteView.h"
#include "kws/KWSLayoutWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSToolBarWindow.h"

class KVMVoteViewManagerImpl;

// Creation flags of the toolbar.
inline constexpr uint32_t KVM_TOOLBAR_OWN_CLASS_LIST = 0x01;
inline constexpr uint32_t KVM_TOOLBAR_ASK_POLLING = 0x02;
inline constexpr uint32_t KVM_TOOLBAR_SELF_PACED = 0x08;
inline constexpr uint32_t KVM_TOOLBAR_PRINT_TEST = 0x10;
inline constexpr uint32_t KVM_TOOLBAR_SETTINGS = 0x20;

// The glyph of `c` ('0' to '9' or ':') in the digit strip IMAGE_NUMBERS: its top row; -1 for any
// other character. The strip is 9 pixels wide, glyphs 16 high: 1 to 9, then 0, then the colon.
int32_t KVMNumberGlyphTop(char16_t c);
// The clock's text for `seconds` (held at 99:59) and the counter's for `count`: two digits up to 99,
// three beyond (held at 999).
std::u16string KVMClockText(uint32_t seconds);
std::u16string KVMCounterText(uint32_t count);
// Draws `text` from the strip into a window of `clientHeight`, glyph i at x `xs[i]`, vertically
// centred.
void KVMDrawNumbers(KGSGraphics* graphics, KGSImage* strip, float clientHeight, const std::u16string& text,
                    const float* xs);

class KVMVoteViewToolbarImpl final : public KVMVoteViewToolbar,
                                     public KDKWindow<KWSLayoutWindow>,
                                     public KVMVoteViewStudentCallback,
                                     public KVMToolbarLink {
public:
    // Builds the strip in `parent` for `manager` (not counted; the manager must outlive the
    // toolbar) and registers it with the manager. `classDropDown` stands for the layout's own
    // drop-down when flag 0x01 is clear (may be null: no class list).
    KVMVoteViewToolbarImpl(uint32_t flags, KWSWindow* classDropDown, KVMVoteViewManagerImpl* manager, KWSWindow* parent);

    bool IsCreated() const { return m_window != nullptr; }

    // KOSInterface
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KVMVoteViewToolbar and KVMToolbarLink
    bool GetWindow(KWSWindow** out) override;
    void UpdateState() override;
    void ApplyClassSelection() override;
    void AddClass(KVMClass* cls) override;
    void RemoveClass(KVMClass* cls) override;
    void RenameClass(KVMClass* cls) override;
    void SelectClassByName(const char16_t* name) override;
    void UpdateAttendance(KVMStudent* student) override;
    void RemoveAnsweredStudent(KVMStudent* student) override;
    void UpdateRaisedHands() override;
    void SetResponseCount(uint32_t count) override;
    void StartTimers() override;
    void StopTimers() override;

    // KVMVoteViewStudentCallback
    void OnStudentClicked(KWSWindow* dialog, uint32_t studentId) override;
    void OnAllStudentsReset(KWSWindow* dialog) override;

    // Window events
    void OnEvent(KOSEvent* event) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCloseRequest(KWSWindow* window, bool* cancel) override;
    void OnMenuDestroyed(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;

    // The requests behind the buttons.
    void ToggleActivity(bool selfPaced, int32_t kind, int32_t answers);
    void RunAttendance();
    void ShowResponses();
    void ShowRaisedHands();
    void ShowQuestionResults();
    void ShowSessionResults();
    void OpenSettings();
    // One tick of the clock.
    void Tick();

    // Read by tests and hosts.
    uint16_t GetCommand(const char16_t* name) const;
    KWSToolBarWindow* GetPollingBar() const { return m_pollingBar.Get(); }
    KWSToolBarWindow* GetQuestionsBar() const { return m_questionsBar.Get(); }
    KWSListWindow* GetClassList() const { return m_classList.Get(); }
    KWSWindow* GetElement(const char16_t* name) const;
    uint32_t GetElapsedSeconds() const { return m_seconds; }
    uint32_t GetResponseCount() const { return m_responses; }
    bool IsTimerRunning() const { return m_timerRunning; }
    // The class of the selected drop-down item; null for the placeholder or nothing selected.
    KVMClass* GetSelectedClass() const;
    // The open attendance, responses and raised-hands windows (null when closed).
    KVMVoteViewStudentWindow* GetAttendanceWindow() const { return m_attendance; }
    KVMVoteViewStudentWindow* GetResponsesWindow() const { return m_responsesWindow; }
    KVMVoteViewStudentWindow* GetQuestionsWindow() const { return m_questionsWindow; }
    // The open self-paced test window (null when closed).
    KVMVoteViewSelfPacedWindow* GetSelfPacedWindow() const { return m_selfPaced; }
    // Asks the user whether to give up the open session for another class; replaceable for tests.
    using Confirm = bool (*)(KWSWindow* owner, const char16_t* title, const char16_t* message);
    static Confirm& ConfirmClassChange();
    // Runs a student window modally; replaceable for tests (the window ends itself meanwhile).
    using RunStudentWindow = uint32_t (*)(KVMVoteViewStudentWindow* window, KWSWindow* owner);
    static RunStudentWindow& RunStudentWindowHook();
    // Runs a results window modally over the toolbar; replaceable for tests.
    using RunResultsWindow = uint32_t (*)(KVMVoteViewResultsWindow* window, KWSWindow* owner);
    static RunResultsWindow& RunResultsWindowHook();

private:
    ~KVMVoteViewToolbarImpl() override;

    void LayOut();
    void InsertClassItem(uint16_t id, const char16_t* name);
    void ClearClasses();
    void RemovePlaceholder();
    void SetPollButton(uint16_t command, bool enabled, bool running, bool checked);
    void SetItemEnabled(uint16_t command, bool enabled);
    bool HasQuestions(bool all);
    void EndStudentWindows(bool lostDevice);
    void OpenSelfPacedWindow();
    void ReleaseSelfPacedWindow();
    void ShowResult(bool question);
    bool IsOwnWindow(KWSWindow* window, const char16_t* element) const;
    void RedrawElement(const char16_t* name);

    int32_t m_refCount = 1;
    const uint32_t m_flags;
    KDKPtr<KWSWindow> m_parent;
    KVMVoteViewManagerImpl* m_manager;
    KDKPtr<KWSListWindow> m_classList;
    KDKPtr<KWSWindow> m_pollingContainer, m_questionsContainer, m_timerWindow, m_responsesElement;
    KDKPtr<KWSToolBarWindow> m_pollingBar, m_questionsBar;
    std::map<std::u16string, uint16_t> m_commands;
    uint16_t m_placeholder = KWS_NO_COMMAND_ID;
    bool m_placeholderRemoved = false;
    std::map<uint16_t, KDKPtr<KVMClass>> m_classesById;
    std::map<uint32_t, uint16_t> m_idsByClass;
    uint32_t m_seconds = 0;
    uint32_t m_responses = 0;
    KDKPtr<KGSImage> m_numbers, m_startPolling, m_stopPolling;
    KDKPtr<KDKEventManager> m_events;
    KDKPtr<KOSTimerEventSource> m_timer;
    uint32_t m_tickCode = 0;
    bool m_timerRunning = false;
    bool m_resetting = false;
    KVMVoteViewStudentWindow* m_attendance = nullptr;
    KVMVoteViewStudentWindow* m_responsesWindow = nullptr;
    KVMVoteViewStudentWindow* m_questionsWindow = nullptr;
    KVMVoteViewSelfPacedWindow* m_selfPaced = nullptr;
};
