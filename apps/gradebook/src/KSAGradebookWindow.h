// KSAGradebookWindow: the gradebook program's one main window. It owns the frame with its menu,
// the top dock (navigation and edit tool bars, the class, date and session drop-downs), the
// information dock with the six information panels, the status bar and the grid; it keeps the
// maps that tie grid rows, grid columns and drop-down items to vote-model objects, follows the
// vote model's events and answers the grid's callbacks.
//
// The view follows from the navigation state: 1 the class list (no class), 2 one class (its
// students by day), 3 one day of the class (its sessions), 4 one session (its questions).
//
// Lifetime: reference counted, 1 at construction (the program's reference). Everything runs on
// the program's main (window) thread; vote-model events from any thread or process reach it
// through the window's event manager.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KSADatePanel.h"
#include "KSAGradebookRoutines.h"
#include "KSAGridCallback.h"
#include "KSAGridWindow.h"
#include "KSAImportProgressDlg.h"
#include "KSAStudentPanel.h"
#include "KSAVotePanels.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kos/KOSSystem.h"
#include "kvm/KVMModel.h"
#include "kvm/KVMSerializer.h"
#include "kws/KWSDockWindow.h"
#include "kws/KWSLayoutWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSStatusBarWindow.h"
#include "kws/KWSToolBarWindow.h"

// The registry place of the last folder a file window used (user hive, applications section).
inline constexpr char16_t KSA_GRADEBOOK_REGISTRY_KEY[] = u"Gradebook";
inline constexpr char16_t KSA_GRADEBOOK_LAST_PATH[] = u"Last Path";
// The gradebook's own clipboard format: the 4-byte id of one student.
KOS_DEFINE_ID(KSA_GRADEBOOK_CLIPBOARD_FORMAT, "{70CB226D-1573-41BD-9889-7F94009C881C}");

// One entry of the navigation history.
struct KSA_GRADEBOOK_VIEW_DATA {
    uint32_t classId = 0xFFFFFFFF;
    KOS_DATETIME date{};
    uint32_t sessionId = 0xFFFFFFFF;
    uint32_t selectedRowObject = 0xFFFFFFFF;
    uint32_t selectedColumnObject = 0xFFFFFFFF;
    KOS_DATETIME selectedDay{};
    uint16_t selectedColumn = 0xFFFF;
    uint16_t sortColumn = 0xFFFF;
    uint8_t descending = 0;
    uint32_t sortColumnObject = 0xFFFFFFFF;
    KOS_DATETIME sortDay{};
};

// The commands of the menu, in the order of their codes 1 to 17.
enum KSA_GRADEBOOK_COMMAND : uint32_t {
    KSA_COMMAND_IMPORT_CLASSES = 1,
    KSA_COMMAND_EXPORT_CLASSES = 2,
    KSA_COMMAND_EXIT = 3,
    KSA_COMMAND_ADD_STUDENT = 4,
    KSA_COMMAND_ADD_CLASS = 5,
    KSA_COMMAND_ADD_SESSION = 6,
    KSA_COMMAND_CUT = 7,
    KSA_COMMAND_COPY = 8,
    KSA_COMMAND_PASTE = 9,
    KSA_COMMAND_DELETE = 10,
    KSA_COMMAND_HELP = 11,
    KSA_COMMAND_ABOUT = 12,
    KSA_COMMAND_REPORT_CLASS = 13,
    KSA_COMMAND_REPORT_STUDENT = 14,
    KSA_COMMAND_IMPORT_STUDENTS = 15,
    KSA_COMMAND_EXPORT_STUDENTS = 16,
    KSA_COMMAND_EXPORT_SESSIONS = 17,
};

class KSAGradebookWindow final : public KSAGridCallback, public KDKWindow<KWSWindow> {
public:
    // Builds and shows the window over the vote model of KSAVoteManager (none: unattached).
    KSAGradebookWindow();
    ~KSAGradebookWindow() override;

    uint32_t AddRef() { return ++m_refCount; }
    // Destroys the window at 0.
    uint32_t Release();

    // A student of that first and last name, letter case ignored, in the class of exactly that
    // name, or in any class when `className` is null.
    static bool StudentExists(const char16_t* className, const char16_t* firstName, const char16_t* lastName);

    // ---- Commands ----
    // Imports a gradebook archive ("kva", as written) on the event manager's worker, the window
    // disabled and detached from the vote model's events meanwhile; with no path the teacher
    // chooses one. An archive given while another is imported waits its turn. False when the
    // file is missing or no archive.
    bool ImportArchive(const char16_t* path);
    // An archive import running or waiting.
    bool ImportRunning() const;
    // A student list into the selected class, through the open-file window.
    void ImportStudents();
    // Queues the student list `path` for the reader of `type` into the selected class; false
    // without a class. The list is read on a worker like an archive (ImportRunning until done),
    // as one write of the gradebook: once it has taken kImportProgressDelay, its window shows how
    // far it is, and Cancel there stops it and leaves the gradebook as it was.
    bool ImportStudentList(const char16_t* path, const char16_t* type);
    static constexpr std::chrono::milliseconds kImportProgressDelay{300};
    // The student list's progress window while it runs (null otherwise); read by tests.
    KSAImportProgressDlg* ImportProgress() const { return m_importProgress; }
    // Classes (16), students (32) or sessions (64) through a chosen serializer and file.
    void Export(uint32_t kind);
    // A class (0x10) or student (0x20) report through the report dialog, opened when written.
    void CreateReport(uint32_t kind);
    // Runs the command of a menu item, tool bar button or hot key.
    void RunCommand(uint16_t id);
    void AddClassCommand();
    void AddStudentCommand();
    // A session of the active class through the add-session dialog, then shown in the session view.
    void AddSessionCommand();
    // The edit box's selected text, or else the selected student's id, to the clipboard.
    void Copy();
    // Copy, then Delete, while the edit box has selected text.
    void Cut();
    // Clipboard text into the edit box, or else the clipboard's student into the selected class.
    void Paste();
    // The selected text, class, student, day, session or question, after the delete word.
    void Delete();
    void CloseCellEditor();

    // ---- What import, export and reports share ----
    static KDKPtr<KVMSerializerManager> GetSerializerManager();
    static KDKPtr<KVMSerializer> GetSerializer(const char16_t* type);
    // The one saving serializer of exactly that kind; none when there are none or several.
    static KDKPtr<KVMSerializer> GetReportSerializer(int32_t kind);
    // The open-file window with the loading serializers of the kinds: the path and the chosen
    // serializer's type; the last folder remembered. False when cancelled or nothing to offer.
    bool ChooseImportFile(const std::vector<int32_t>& kinds, KDKString& path, KDKString& type);
    bool ChooseExportFile(KVMSerializer* serializer, KDKString& path);
    static bool ClassHasSessions(KVMClass* owner);
    bool HasSelectedSessionColumns();
    void CollectSelectedSessions(KOSList* list);
    void CollectClassSessions(KVMClass* owner, KOSList* list);
    void CollectSessions(KOSList* list);
    void CollectStudents(KOSList* list, bool all);
    void CollectClasses(KOSList* list);
    // The status bar's text for a progress notice (1 load, 2 save) of the running transfer.
    void ShowProgressText(uint32_t operation, uint32_t percent);
    // The box for a load or save result: 3 cannot open, 4 invalid file, nothing for the others.
    void ShowTransferError(bool exportError, int32_t code);
    // The box of an archive refused for a value the gradebook cannot hold, naming that value.
    void ShowRefusedValue(const char16_t* reason);
    // <user data>/kavra/reports, made when missing; empty when it cannot be.
    static std::filesystem::path ReportsFolder();
    // Removes the report folders ("report-N") of `folder` last written more than kReportLifetime
    // before `now`.
    static void RemoveOldReports(const std::filesystem::path& folder, std::filesystem::file_time_type now);
    static constexpr std::chrono::hours kReportLifetime{24 * 14};
    // The box of a student list that names no column of a student: the file and the header it needs.
    void ShowStudentListError(const char16_t* path);
    // 0 idle, 1 classes, 2 students, 3 a report.
    uint32_t TransferKind() const { return m_transferKind.load(); }
    void SetTransferKind(uint32_t kind) { m_transferKind = kind; }
    std::u16string StatusText() const;

    // ---- Views and navigation ----
    int GetView() const;
    void SetNavigation(KVMClass* newClass, KSADateData* date, KVMSession* session, bool record, bool keepDates);
    void RebuildGrid(bool full);
    void RefreshGrid();
    void ClearGrid();
    void GoBack();
    void GoForward();
    KDKPtr<KVMClass> GetSelectedClass();
    KDKPtr<KVMStudent> GetSelectedStudent();
    KDKPtr<KSADateData> GetSelectedDate();
    KDKPtr<KVMSession> GetSelectedSession();
    KDKPtr<KVMQuestion> GetSelectedQuestion();
    static bool SameDay(const KOS_DATETIME& a, const KOS_DATETIME& b);
    KSADateData* FindDate(uint16_t year, uint16_t month, uint16_t day) const;

    // ---- The class drop-down and the date list ----
    void FillClassDropDown();
    void AddClassItem(KVMClass* item);
    void RenameClassItem(KVMClass* item);
    void RemoveClassItem(KVMClass* item);
    void AddSessionDate(KVMSession* session, const KOS_DATETIME* date);
    void FillSessionDates(KVMClass* owner);
    bool CanDelete();

    // ---- Command availability ----
    void UpdateCommands();
    // The file and report commands alone (no look at the clipboard).
    void UpdateFileAndReportCommands();
    void UpdateHistoryButtons();
    // Whether the command (menu code) is enabled now, as the menu shows it.
    bool IsCommandEnabled(uint32_t code);
    // Whether the button (a BUTTON_ name) is enabled now, as the tool bars show it.
    bool IsButtonEnabled(const char16_t* name);

    // ---- Cells ----
    void UpdateClassScoreCell(KVMClass* owner);
    void UpdateScoreCell(KVMStudent* student, uint16_t column);
    void FillColumnCells(uint16_t column);
    void UpdateSummaryRow();

    // ---- For the program and the tests (borrowed) ----
    KWSWindow* Frame() const { return m_frame.Get(); }
    KSAGridWindow* Grid() const { return m_grid.Get(); }
    KWSListWindow* ClassDropDown() const { return m_classList.Get(); }
    KWSListWindow* DateDropDown() const { return m_dateList.Get(); }
    KWSListWindow* SessionDropDown() const { return m_sessionList.Get(); }
    KWSLayoutWindow* ToolbarLayout() const { return m_toolbarLayout.Get(); }
    KWSToolBarWindow* EditBar() const { return m_editBar.Get(); }
    // The command id of a tool bar button (a BUTTON_ name); KWS_NO_COMMAND_ID when there is none.
    uint16_t ButtonId(const char16_t* name) const;
    KWSWindow* PanelContainer() const { return m_panelContainer.Get(); }
    KWSWindow* InfoDock() const { return m_infoDock.Get(); }
    KWSMenuWindow* Menu() const { return m_menu.Get(); }
    KWSStatusBarWindow* StatusBar() const { return m_statusBar.Get(); }
    KSAClassPanel* ClassPanel() const { return m_classPanel.Get(); }
    KSAStudentPanel* StudentPanel() const { return m_studentPanel.Get(); }
    KSAQuestionPanel* QuestionPanel() const { return m_questionPanel.Get(); }
    KSASessionPanel* SessionPanel() const { return m_sessionPanel.Get(); }
    KSADatePanel* DayPanel() const { return m_dayPanel.Get(); }
    KSADatePanel* DateColumnPanel() const { return m_dateColumnPanel.Get(); }
    KVMClass* CurrentClass() const { return m_class.Get(); }
    KSADateData* CurrentDate() const { return m_date.Get(); }
    KVMSession* CurrentSession() const { return m_session.Get(); }
    const KDKString& LastPath() const { return m_lastPath; }
    uint16_t RememberedRow() const { return m_rememberedRow; }
    size_t BackCount() const { return m_back.size(); }
    size_t NextCount() const { return m_next.size(); }
    uint16_t CommandId(uint32_t code) const;
    // Fixed column ids.
    uint16_t ClassNameColumn() const { return m_classNameColumn; }
    uint16_t StudentCountColumn() const { return m_studentCountColumn; }
    uint16_t ClassScoreColumn() const { return m_classScoreColumn; }
    uint16_t LastNameColumn() const { return m_lastNameColumn; }
    uint16_t FirstNameColumn() const { return m_firstNameColumn; }
    uint16_t AverageColumn() const { return m_averageColumn; }
    uint16_t AttendanceColumn() const { return m_attendanceColumn; }
    // Rows and columns of objects; GRID_NO_ID when not shown.
    uint16_t RowOfClass(uint32_t classId) const;
    uint16_t RowOfStudent(uint32_t studentId) const;
    uint16_t ColumnOfSession(uint32_t sessionId) const;
    uint16_t ColumnOfQuestion(uint32_t questionId) const;
    uint16_t ColumnOfDay(const KOS_DATETIME& day) const;
    // The date drop-down's days in item order.
    std::vector<KSADateData*> DateItems() const;
    // The session drop-down's sessions in item order.
    std::vector<KVMSession*> SessionItems() const;
    uint16_t ClassItemOf(uint32_t classId) const;
    uint32_t WaitingStudent() const { return m_waitingStudent; }
    // The visible information panel's window; null when none.
    KWSWindow* VisiblePanel() const;
    // The list of attendance choices of the attendance column (text order).
    std::vector<std::u16string> AttendanceChoices() const;
    const std::u16string& AttendanceText(int32_t value) const;

    // ---- KSAGridCallback ----
    void OnColumnHeaderDoubleClick(KWSWindow* window, uint16_t column) override;
    void OnRowHeaderDoubleClick(KWSWindow* window, uint16_t row) override;
    void OnColumnSelected(KWSWindow* window, uint16_t column) override;
    void OnRowSelected(KWSWindow* window, uint16_t row) override;
    void OnSelectionCleared(KWSWindow* window) override;
    void OnCellClicked(KWSWindow* window, uint16_t row, uint16_t column) override;
    bool GetCellEditText(KWSWindow* window, uint16_t row, uint16_t column, std::u16string* text) override;
    void OnCellEdited(KWSWindow* window, uint16_t row, uint16_t column, std::u16string text) override;
    void OnCellEditStateChanged(KWSWindow* window, bool open, uint16_t row, uint16_t column) override;
    void OnContextMenu(KWSWindow* window, bool onCell, uint16_t row, uint16_t column, float x, float y) override;
    int CompareCells(KWSWindow* window, uint16_t column, const std::u16string* first, const std::u16string* second,
                     bool descending) override;
    // The entries the grid menu keeps for a request, by command code (for the tests: the menu is
    // not shown).
    std::vector<uint32_t> GridMenuEntries(bool onCell, uint16_t row, uint16_t column);

    // ---- Window and model events ----
    void OnEvent(KOSEvent* event) override;
    void OnModelEvent(uint32_t group, uint32_t code, const KOS_EVENT_DATA* data);
    void OnFocusChanged(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnMenuDestroyed(KWSWindow* window) override;
    void OnEditSelectionChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t id) override;

    void ShowClassPanel(KVMClass* shown);
    void ShowStudentPanel(uint16_t row);
    void ShowQuestionPanel(KVMQuestion* shown);
    void ShowSessionPanel(KVMSession* shown);
    void ShowDayPanel(KSADateData* day);
    void ShowDateColumnPanel(KVMClass* owner, KSADateData* day);

    // Every class's student count and total score as the class list shows them: read in one
    // go for the class list built at start and on return to it, and ahead on the archive job's
    // worker for the class list built again on the window thread.
    struct ClassFigures {
        int32_t students = 0;
        bool scored = false;
        float earned = 0, possible = 0;
    };
    using ClassFigureMap = std::map<uint32_t, ClassFigures>;
    static void ReadClassFigures(ClassFigureMap& figures);
    // What a student's row of the class view shows, read ahead: the last and first names and the
    // total score's text.
    struct StudentRowTexts {
        std::u16string last, first, total;
    };
    using StudentRowMap = std::unordered_map<uint32_t, StudentRowTexts>;
    // The texts of every student of the class, by student id.
    // The class's members in `students` and their rows' texts in `rows`; false when `stop` was set
    // before every row was read.
    static bool ReadStudentRows(KVMClass* owner, StudentRowMap& rows, KDKPtr<KOSList>& students,
                                const std::atomic<bool>* stop = nullptr);
    // The class view's total score cell of the student.
    static std::u16string TotalScoreText(KVMClass* owner, KVMStudent* student);

private:
    template <class T>
    struct IdMaps {
        std::map<uint16_t, KDKPtr<T>> byId;
        std::map<uint32_t, uint16_t> byObject;
        void Add(uint16_t id, uint32_t key, T* object)
        {
            byId[id] = object;
            byObject[key] = id;
        }
        uint16_t Find(uint32_t key) const
        {
            const auto it = byObject.find(key);
            return it != byObject.end() ? it->second : GRID_NO_ID;
        }
        T* Get(uint16_t id) const
        {
            const auto it = byId.find(id);
            return it != byId.end() ? it->second.Get() : nullptr;
        }
        void Erase(uint16_t id, uint32_t key)
        {
            byId.erase(id);
            byObject.erase(key);
        }
        void Clear()
        {
            byId.clear();
            byObject.clear();
        }
    };

    void BuildToolbarRow();
    void BuildPanels();
    void ReadLastPath();
    void SaveLastPath();
    const char16_t* LastPathText() const;
    void SetStatusText(const char16_t* text);
    struct ArchiveJob;
    class ProgressRelay;
    // The archive job's progress listener and its relay go (no job may run).
    void ReleaseProgressRelay();
    void StartNextArchive();
    // After the worker has gone: the job's record and reference released, the next archive
    // started. True when the window is gone.
    bool EndArchiveJob();
    static bool RunArchiveJob(void* data);
    // The worker's student list as one write of the gradebook, undone when it was stopped.
    static void ImportStudentListAsOne(ArchiveJob* job, KVMSerializer* serializer);
    // The student list's progress window, run by the window thread for the worker, and its end,
    // which the worker waits for.
    static bool ShowImportProgress(void* data);
    // Whether an import's worker may be holding the gradebook: the window thread reads nothing of
    // it then (it would wait for the whole write), and the job's end brings the window up to date.
    bool ImportHoldsGradebook() const;
    static void EndImportProgress(ArchiveJob* job);
    static bool FinishArchiveJob(void* data);
    void SubscribeModelEvents();
    void UnsubscribeModelEvents();
    void ReleaseAll();

    // Views.
    // The grid's rows and columns of the view; RebuildGrid runs it in one batch of the grid.
    void RebuildGridRows(bool full);
    void AddClassRow(KVMClass* item);
    void RemoveClassRow(KVMClass* item);
    void RemoveAllClassRows();
    void RemoveGridRow(uint16_t id);
    void RemoveGridColumn(uint16_t id);
    void AddStudentRow(KVMStudent* student);
    void RemoveStudentRow(KVMStudent* student);
    void RemoveAllStudentRows();
    void AddDateColumn(KSADateData* day);
    void AddSessionColumn(KVMSession* session);
    void AddQuestionColumn(KVMQuestion* question, const std::u16string& title, uint32_t index);
    void AddAttendanceColumn();
    void AddAverageColumn(int view);
    void RemoveDynamicColumns();
    void RemoveQuestionColumn(KVMQuestion* question);
    void RemoveAllDateItems();
    void AddSessionItem(KVMSession* session);
    void ResortSessionItem(KVMSession* session);
    void RemoveAllSessionItems();
    void FillSessionItems(KSADateData* day);
    void ShowClassList();
    // The class list with no class, date or session; the history emptied when asked.
    void ResetToClassList(bool clearHistory);
    KSA_GRADEBOOK_VIEW_DATA CurrentViewData();
    bool IsEntryValid(const KSA_GRADEBOOK_VIEW_DATA& entry);
    void RestoreEntry(const KSA_GRADEBOOK_VIEW_DATA& entry);
    bool GoAlong(std::deque<KSA_GRADEBOOK_VIEW_DATA>& from, std::deque<KSA_GRADEBOOK_VIEW_DATA>& to, bool back);
    uint16_t InsertSessionItemAt(KVMSession* session, uint16_t id);
    // The index before the first item after the prompt whose name, lower-cased, is greater than
    // or equal to `lower`; the end when there is none.
    static uint16_t SortedItemIndex(KWSListWindow* list, const std::u16string& lower,
                                    const std::function<std::u16string(uint16_t)>& lowerNameOf);
    void InsertClassItem(KVMClass* item, uint16_t id);
    void SortByDefault();

    // Cells.
    std::u16string AttendanceCellText(KVMStudent* student);
    std::u16string CellText(KVMStudent* student, uint16_t column);
    std::u16string FooterText(uint16_t column);
    std::vector<KDKPtr<KVMSession>> DaySessions(KSADateData* day) const;
    KSADateData* DayOfSession(KVMSession* session) const;
    void WriteNewStudentRow(uint16_t row);
    void WriteAttendanceCell(KVMStudent* student);

    // Events.
    void OnClassEvent(uint32_t code, KVMClass* owner, KVMStudent* student, KVMSession* session);
    void OnSessionEvent(uint32_t code, KVMSession* session, KVMStudent* student, KVMQuestion* question);
    void OnQuestionEvent(uint32_t code, KVMSession* session, KVMQuestion* question, KVMStudent* student);
    void OnAttendanceEvent(KVMStudent* student, const KOS_DATETIME& day, KVMClass* owner);
    void RefreshStudentPanel();
    void RefreshClassPanel(KVMClass* owner);
    bool IsSelectedClass(KVMClass* owner);
    bool IsSelectedSession(KVMSession* session);

    // Commands.
    void RunCode(uint32_t code);
    bool PanelVisible(KSAInformationPanel* panel) const;
    void ShowPanel(KSAInformationPanel* panel);
    void SetCommandEnabled(uint32_t code, const char16_t* button, bool enabled);
    bool CanPaste();
    // The student whose id the clipboard holds in the gradebook's format (exactly 4 bytes).
    KDKPtr<KVMStudent> ClipboardStudent();
    // The confirm-delete dialog with the message of that string name: true when confirmed.
    bool ConfirmDelete(const char16_t* message);
    // The student leaves the class; deleted from the model when it is then in no class. False when
    // a step failed.
    static bool RemoveStudentFromClass(KVMClass* owner, KVMStudent* student);
    // Every student's attendance of the class on that day set to 0.
    static void ClearDayAttendance(const KOS_DATETIME& day, KVMClass* owner);
    // The class with its members of no other class, as one write; false (a message said so, the
    // class's row and item stay) when the gradebook kept it.
    bool DeleteClass(KVMClass* doomed);
    void DeleteDay(KVMClass* owner, KSADateData* day);
    void DeleteSession(KVMSession* session);
    KDKPtr<KVMClass> GetActiveClass();
    bool EditorOpen() const { return m_openEdit.IsValid(); }
    bool DropDownOpen() const { return m_openDropDown.IsValid(); }

    uint32_t m_refCount = 1;
    KDKPtr<KWSWindow> m_frame;
    KDKPtr<KDKEventManager> m_events;
    KDKPtr<KOSEventSource> m_modelSource;
    bool m_subscribed = false;
    uint32_t m_modelEventType = 0;
    KDKPtr<KWSMenuWindow> m_menu;
    std::map<uint16_t, uint32_t> m_commands;
    std::map<uint32_t, uint16_t> m_commandIds;
    std::map<std::u16string, uint16_t> m_buttons;
    KDKPtr<KWSLayoutWindow> m_toolbarLayout;
    KDKPtr<KWSWindow> m_navigationHolder, m_editHolder, m_separator1, m_separator2;
    KDKPtr<KWSListWindow> m_classList, m_dateList, m_sessionList;
    KDKPtr<KWSToolBarWindow> m_navigationBar, m_editBar;
    KDKPtr<KGSImage> m_separatorImage;
    KDKPtr<KWSWindow> m_toolbarDock, m_infoDock, m_panelContainer;
    KDKPtr<KSAClassPanel> m_classPanel;
    KDKPtr<KSAStudentPanel> m_studentPanel;
    KDKPtr<KSAQuestionPanel> m_questionPanel;
    KDKPtr<KSASessionPanel> m_sessionPanel;
    KDKPtr<KSADatePanel> m_dayPanel, m_dateColumnPanel;
    KDKPtr<KWSStatusBarWindow> m_statusBar;
    uint16_t m_statusItem = GRID_NO_ID;
    KDKPtr<KSAGridWindow> m_grid;
    uint16_t m_classPrompt = GRID_NO_ID, m_datePrompt = GRID_NO_ID, m_sessionPrompt = GRID_NO_ID;
    bool m_classListEnabled = false;
    uint16_t m_classNameColumn = 0, m_studentCountColumn = 0, m_classScoreColumn = 0, m_lastNameColumn = 0,
             m_firstNameColumn = 0, m_averageColumn = 0, m_attendanceColumn = 0;
    std::map<int32_t, std::u16string> m_attendanceTexts;
    std::map<std::u16string, int32_t> m_attendanceValues;

    IdMaps<KVMStudent> m_studentRows;
    IdMaps<KVMClass> m_classRows;
    IdMaps<KSADateData> m_dateColumns;   // keyed by the day's date (yyyymmdd)
    IdMaps<KVMSession> m_sessionColumns;
    IdMaps<KVMQuestion> m_questionColumns;
    IdMaps<KSADateData> m_dateItems;     // keyed by yyyymmdd
    IdMaps<KVMSession> m_sessionItems;
    IdMaps<KVMClass> m_classItems;

    KDKPtr<KVMClass> m_class;
    KDKPtr<KSADateData> m_date;
    KDKPtr<KVMSession> m_session;
    uint16_t m_rememberedRow = GRID_NO_ID;
    uint16_t m_menuColumn = GRID_NO_ID;
    uint32_t m_waitingStudent = 0xFFFFFFFF;
    // False once the open class was found to have every handset held; set again by any change of
    // its members or handsets.
    bool m_handsetFree = true;
    KDKPtr<KWSEditWindow> m_openEdit;
    KDKPtr<KWSListWindow> m_openDropDown;
    std::deque<KSA_GRADEBOOK_VIEW_DATA> m_back, m_next;
    KDKString m_lastPath;
    std::atomic<uint32_t> m_transferKind{0};
    ArchiveJob* m_archiveJob = nullptr;
    // Figures by class id that the class rows take instead of asking the model; filled only while
    // the list is built again after an archive import.
    ClassFigureMap m_classFigures;
    // Rows' texts by student id that the class view takes instead of asking the model; filled only
    // while the grid is built again after a student list came in.
    StudentRowMap m_studentRowTexts;
    // The class's members as that worker read them, and whether a handset was left free for them.
    KDKPtr<KOSList> m_studentsRead;
    bool m_studentsReadHandsetFree = true;
    // The class list's figures of the start, read on a thread of their own while the window is
    // built; taken by the class list's first build (or let go at the end of the construction).
    std::future<ClassFigureMap> m_startFigures;
    // Imports waiting for the running one: the file, the reader's type and, for a student list,
    // the class it goes into.
    struct PendingImport {
        std::u16string path;
        std::u16string type;
        KDKPtr<KVMClass> target;
    };
    std::deque<PendingImport> m_pendingArchives;
    ProgressRelay* m_progressRelay = nullptr;
    KSAImportProgressDlg* m_importProgress = nullptr;
    uint32_t m_importPercent = 0; // the running import's last percentage, for its window when it comes
    // The model's events that came while an import ran, handled once its write is over.
    std::vector<KDKPtr<KOSEvent>> m_heldModelEvents;
    KDKPtr<KOSEventListener> m_progressListener;
    uint32_t m_clipboardFormat = 0;
    bool m_closing = false;
    bool m_passingFocus = false;
};

// The key of a day in the maps: yyyymmdd.
inline uint32_t KSADayKey(const KOS_DATETIME& day)
{
    return static_cast<uint32_t>(day.year) * 10000u + static_cast<uint32_t>(day.month) * 100u + day.day;
}
