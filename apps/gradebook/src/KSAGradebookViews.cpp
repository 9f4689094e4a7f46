// The main window's four views: which rows and columns the grid shows for the navigation state,
// the date and session drop-downs, the selection queries and the Back/Next history.
#include <algorithm>

#include "KSAAddSessionDlg.h"
#include "KSAConfirmDeleteDlg.h"
#include "KSAGradebookDialog.h"
#include "KSAGradebookFormats.h"
#include "KSAGradebookWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kos/KOSDebug.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowSystem.h"

namespace {

std::u16string Text(KOSString* text)
{
    return text != nullptr && text->GetBuffer() != nullptr ? std::u16string(text->GetBuffer()) : std::u16string();
}

template <class T>
std::vector<KDKPtr<T>> Items(KOSList* list)
{
    std::vector<KDKPtr<T>> out;
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || !list->GetEnumeration(&items) || !items.IsValid()) return out;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (items->GetNextElement(&item) && item != nullptr) out.emplace_back(static_cast<T*>(item));
    }
    return out;
}

std::u16string SessionName(KVMSession* session)
{
    KDKPtr<KOSString> name;
    if (session == nullptr || !session->GetName(&name)) return {};
    return Text(name.Get());
}

std::u16string Lower(const std::u16string& text)
{
    const KDKString lower = ToLowerCopy(text.c_str());
    return lower.GetBuffer() != nullptr ? std::u16string(lower.GetBuffer()) : std::u16string();
}

bool IsZeroDay(const KOS_DATETIME& day) { return day.year == 0 && day.month == 0 && day.day == 0; }

uint16_t NewId() { return KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : GRID_NO_ID; }

void FreeId(uint16_t id)
{
    if (KDKWindowSystem.IsValid() && id != GRID_NO_ID) KDKWindowSystem->FreeCommandID(id);
}

// Takes every object out of `maps`, `remove` taking its row, column or item away, and frees
// the identifiers.
template <class Maps, class Remove>
void DropAll(Maps& maps, Remove remove)
{
    for (const auto& entry : maps.byId) {
        remove(entry.first);
        FreeId(entry.first);
    }
    maps.Clear();
}

// The same for rows: `remove` is given every id at once.
template <class Maps, class Remove>
void DropAllRows(Maps& maps, Remove remove)
{
    std::vector<uint16_t> ids;
    ids.reserve(maps.byId.size());
    for (const auto& entry : maps.byId) ids.push_back(entry.first);
    remove(ids);
    for (uint16_t id : ids) FreeId(id);
    maps.Clear();
}

// The same for the one object of `key`.
template <class Maps, class Remove>
void DropOne(Maps& maps, uint32_t key, Remove remove)
{
    const uint16_t id = maps.Find(key);
    if (id == GRID_NO_ID) return;
    maps.Erase(id, key);
    remove(id);
    FreeId(id);
}

} // namespace

int KSAGradebookWindow::GetView() const
{
    if (!m_class.IsValid()) return 1;
    if (!m_date.IsValid()) return 2;
    return m_session.IsValid() ? 4 : 3;
}

bool KSAGradebookWindow::SameDay(const KOS_DATETIME& a, const KOS_DATETIME& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

KSADateData* KSAGradebookWindow::FindDate(uint16_t year, uint16_t month, uint16_t day) const
{
    KOS_DATETIME wanted{};
    wanted.year = year;
    wanted.month = month;
    wanted.day = day;
    const uint16_t id = m_dateItems.Find(KSADayKey(wanted));
    return m_dateItems.Get(id);
}

// ---- Selection queries ----

KDKPtr<KVMClass> KSAGradebookWindow::GetSelectedClass()
{
    if (m_class.IsValid()) return m_class;
    if (GetView() == 1) return KDKPtr<KVMClass>(m_classRows.Get(m_rememberedRow));
    return {};
}

KDKPtr<KVMStudent> KSAGradebookWindow::GetSelectedStudent()
{
    if (GetView() == 1) return {};
    return KDKPtr<KVMStudent>(m_studentRows.Get(m_rememberedRow));
}

KDKPtr<KSADateData> KSAGradebookWindow::GetSelectedDate()
{
    if (m_date.IsValid()) return m_date;
    if (GetView() != 2 || !m_grid.IsValid() || m_grid->GetSelectedColumnCount() != 1) return {};
    return KDKPtr<KSADateData>(m_dateColumns.Get(m_grid->GetSelectedColumn()));
}

KDKPtr<KVMSession> KSAGradebookWindow::GetSelectedSession()
{
    if (m_session.IsValid()) return m_session;
    if (GetView() != 3 || !m_grid.IsValid() || m_grid->GetSelectedColumnCount() != 1) return {};
    return KDKPtr<KVMSession>(m_sessionColumns.Get(m_grid->GetSelectedColumn()));
}

KDKPtr<KVMQuestion> KSAGradebookWindow::GetSelectedQuestion()
{
    if (GetView() != 4 || !m_grid.IsValid() || m_grid->GetSelectedColumnCount() != 1) return {};
    return KDKPtr<KVMQuestion>(m_questionColumns.Get(m_grid->GetSelectedColumn()));
}

// ---- Lookups ----

uint16_t KSAGradebookWindow::RowOfClass(uint32_t classId) const { return m_classRows.Find(classId); }
uint16_t KSAGradebookWindow::RowOfStudent(uint32_t studentId) const { return m_studentRows.Find(studentId); }
uint16_t KSAGradebookWindow::ColumnOfSession(uint32_t sessionId) const { return m_sessionColumns.Find(sessionId); }
uint16_t KSAGradebookWindow::ColumnOfQuestion(uint32_t questionId) const { return m_questionColumns.Find(questionId); }
uint16_t KSAGradebookWindow::ColumnOfDay(const KOS_DATETIME& day) const { return m_dateColumns.Find(KSADayKey(day)); }

std::vector<KSADateData*> KSAGradebookWindow::DateItems() const
{
    std::vector<KSADateData*> out;
    if (!m_dateList.IsValid()) return out;
    for (uint16_t i = 1; i < m_dateList->GetItemCount(); ++i)
        if (KSADateData* day = m_dateItems.Get(m_dateList->GetItemID(i))) out.push_back(day);
    return out;
}

std::vector<KVMSession*> KSAGradebookWindow::SessionItems() const
{
    std::vector<KVMSession*> out;
    if (!m_sessionList.IsValid()) return out;
    for (uint16_t i = 1; i < m_sessionList->GetItemCount(); ++i)
        if (KVMSession* session = m_sessionItems.Get(m_sessionList->GetItemID(i))) out.push_back(session);
    return out;
}

std::vector<std::u16string> KSAGradebookWindow::AttendanceChoices() const
{
    std::vector<std::u16string> choices;
    for (const auto& entry : m_attendanceValues) choices.push_back(entry.first);
    return choices;
}

const std::u16string& KSAGradebookWindow::AttendanceText(int32_t value) const
{
    static const std::u16string none;
    const auto it = m_attendanceTexts.find(value);
    return it != m_attendanceTexts.end() ? it->second : none;
}

// ---- Rows ----

void KSAGradebookWindow::AddClassRow(KVMClass* item)
{
    if (item == nullptr || !m_grid.IsValid() || item->IsHidden() || m_classRows.Find(item->GetId()) != GRID_NO_ID)
        return;
    const uint16_t id = NewId();
    m_grid->AddRow(id);
    m_classRows.Add(id, item->GetId(), item);
    KDKPtr<KOSString> name;
    item->GetName(&name);
    m_grid->SetCellText(id, m_classNameColumn, Text(name.Get()).c_str());
    const auto read = m_classFigures.find(item->GetId());
    KDKString count;
    count.Format(u"%d", int(read != m_classFigures.end() ? read->second.students : StudentCount(item)));
    m_grid->SetCellText(id, m_studentCountColumn, count.GetBuffer());
    UpdateClassScoreCell(item);
}

void KSAGradebookWindow::RemoveClassRow(KVMClass* item)
{
    if (item != nullptr) DropOne(m_classRows, item->GetId(), [this](uint16_t id) { RemoveGridRow(id); });
}

void KSAGradebookWindow::RemoveAllClassRows()
{
    DropAllRows(m_classRows, [this](const std::vector<uint16_t>& ids) {
        if (m_grid.IsValid()) m_grid->RemoveRows(ids);
    });
}

void KSAGradebookWindow::RemoveGridRow(uint16_t id)
{
    if (m_grid.IsValid()) m_grid->RemoveRow(id);
}

void KSAGradebookWindow::RemoveGridColumn(uint16_t id)
{
    if (m_grid.IsValid()) m_grid->RemoveColumn(id);
}

void KSAGradebookWindow::AddStudentRow(KVMStudent* student)
{
    if (student == nullptr || !m_grid.IsValid() || m_studentRows.Find(student->GetId()) != GRID_NO_ID) return;
    const uint16_t id = NewId();
    m_grid->AddRow(id);
    if (const auto read = m_studentRowTexts.find(student->GetId()); read != m_studentRowTexts.end()) {
        m_grid->SetCellText(id, m_lastNameColumn, read->second.last.c_str());
        m_grid->SetCellText(id, m_firstNameColumn, read->second.first.c_str());
    } else {
        KDKPtr<KOSString> last, first;
        student->GetLastName(&last);
        student->GetFirstName(&first);
        m_grid->SetCellText(id, m_lastNameColumn, Text(last.Get()).c_str());
        m_grid->SetCellText(id, m_firstNameColumn, Text(first.Get()).c_str());
    }
    m_studentRows.Add(id, student->GetId(), student);
}

void KSAGradebookWindow::RemoveStudentRow(KVMStudent* student)
{
    if (student != nullptr) DropOne(m_studentRows, student->GetId(), [this](uint16_t id) { RemoveGridRow(id); });
}

void KSAGradebookWindow::RemoveAllStudentRows()
{
    DropAllRows(m_studentRows, [this](const std::vector<uint16_t>& ids) {
        if (m_grid.IsValid()) m_grid->RemoveRows(ids);
    });
}

// ---- Columns ----

void KSAGradebookWindow::AddDateColumn(KSADateData* day)
{
    if (day == nullptr || !m_grid.IsValid()) return;
    uint16_t id = m_dateColumns.Find(KSADayKey(day->GetDate()));
    if (id == GRID_NO_ID) {
        const KOS_DATETIME& date = day->GetDate();
        const std::u16string header =
            FormatDayHeader(KSAText(u"STR_DATE_ORDER_FORMAT").GetBuffer(), KSAText(u"STR_DATE_FORMAT_MMDDYYYY").GetBuffer(),
                            KSAText(u"STR_DATE_FORMAT_DDMMYYYY").GetBuffer(),
                            KSAText(u"STR_DATE_FORMAT_YYYYMMDD").GetBuffer(), date.year, date.month, date.day);
        id = NewId();
        m_grid->InsertColumn(m_grid->GetColumnCount(), id, header.c_str(), 160, GRID_CELL_READ_ONLY,
                             GRID_COLUMN_SELECTABLE, nullptr);
        m_dateColumns.Add(id, KSADayKey(date), day);
    }
    FillColumnCells(id);
}

void KSAGradebookWindow::AddSessionColumn(KVMSession* session)
{
    if (session == nullptr || !m_grid.IsValid()) return;
    uint16_t id = m_sessionColumns.Find(session->GetId());
    KOS_DATETIME date{};
    if (id == GRID_NO_ID && session->GetDate(&date)) {
        id = NewId();
        uint32_t index = m_grid->GetColumnCount();
        auto timeOf = [](const KOS_DATETIME& d) { return (d.hour * 60 + d.minute) * 60 + d.second; };
        for (uint32_t i = 0; i < m_grid->GetColumnCount(); ++i) {
            KVMSession* other = m_sessionColumns.Get(m_grid->GetColumnIdAt(i));
            KOS_DATETIME otherDate{};
            if (other != nullptr && other->GetDate(&otherDate) && timeOf(otherDate) >= timeOf(date)) {
                index = i;
                break;
            }
        }
        m_grid->InsertColumn(index, id, SessionName(session).c_str(), 160, GRID_CELL_EDIT, GRID_COLUMN_SELECTABLE,
                             nullptr);
        m_sessionColumns.Add(id, session->GetId(), session);
    }
    if (id != GRID_NO_ID) FillColumnCells(id);
}

void KSAGradebookWindow::AddQuestionColumn(KVMQuestion* question, const std::u16string& title, uint32_t index)
{
    if (question == nullptr || !m_grid.IsValid()) return;
    uint16_t id = m_questionColumns.Find(question->GetId());
    if (id == GRID_NO_ID) {
        std::vector<std::u16string> choices;
        if (question->GetType() == 1) {
            choices = {u"T", u"F"};
        } else if (question->GetType() == 2) {
            KDKPtr<KOSArray> answers;
            const uint32_t count = question->GetAnswers(&answers) && answers.IsValid() ? answers->GetCount() : 0;
            for (uint32_t i = 0; i < count && i < 5; ++i) choices.push_back(std::u16string(1, char16_t(u'A' + i)));
        }
        id = NewId();
        m_grid->InsertColumn(index, id, title.c_str(), 80, GRID_CELL_DROP_DOWN, GRID_COLUMN_SELECTABLE, &choices);
        m_questionColumns.Add(id, question->GetId(), question);
    }
    FillColumnCells(id);
}

void KSAGradebookWindow::AddAttendanceColumn()
{
    if (!m_grid.IsValid()) return;
    const std::vector<std::u16string> choices = AttendanceChoices();
    m_grid->InsertColumn(m_grid->GetColumnCount(), m_attendanceColumn, KSAText(u"STR_HEADER_ATTENDANCE").GetBuffer(),
                         105, GRID_CELL_DROP_DOWN, 0, &choices);
    m_grid->SetColumnAlignment(m_attendanceColumn, 0x0A);
    m_grid->SetFrozenColumn(m_attendanceColumn);
    for (const auto& [row, student] : m_studentRows.byId) WriteAttendanceCell(student.Get());
}

void KSAGradebookWindow::AddAverageColumn(int view)
{
    if (!m_grid.IsValid()) return;
    m_grid->InsertColumn(m_grid->GetColumnCount(), m_averageColumn, KSAText(u"STR_HEADER_AVERAGE").GetBuffer(), 130,
                         view == 4 ? GRID_CELL_EDIT : GRID_CELL_READ_ONLY, 0, nullptr);
    m_grid->SetFrozenColumn(m_averageColumn);
    FillColumnCells(m_averageColumn);
}

void KSAGradebookWindow::RemoveDynamicColumns()
{
    if (!m_grid.IsValid()) return;
    const auto column = [this](uint16_t id) { RemoveGridColumn(id); };
    DropAll(m_dateColumns, column);
    DropAll(m_sessionColumns, column);
    DropAll(m_questionColumns, column);
    m_grid->RemoveColumn(m_attendanceColumn);
    m_grid->RemoveColumn(m_averageColumn);
}

void KSAGradebookWindow::RemoveQuestionColumn(KVMQuestion* question)
{
    if (question != nullptr)
        DropOne(m_questionColumns, question->GetId(), [this](uint16_t id) { RemoveGridColumn(id); });
}

// ---- The date list ----

void KSAGradebookWindow::AddSessionDate(KVMSession* session, const KOS_DATETIME* given)
{
    KOS_DATETIME date{};
    if (session != nullptr) {
        if (!session->GetDate(&date)) {
            if (KDKDebug.IsValid())
                KDKDebug->Log("gradebook", __LINE__, "KSAGradebookWindow::AddSessionDate", 2, KOS_LOG_DEBUGGER, 0,
                              nullptr, u"%ls", u"Session does not have valid date!");
            return;
        }
    } else if (given != nullptr) {
        date = *given;
    } else {
        return;
    }
    date.hour = date.minute = date.second = date.millisecond = 0;
    if (KSADateData* existing = m_dateItems.Get(m_dateItems.Find(KSADayKey(date)))) {
        if (session != nullptr) existing->AddSession(session);
        return;
    }
    if (!m_dateList.IsValid()) return;
    const std::u16string text =
        FormatDayHeader(KSAText(u"STR_DATE_ORDER_FORMAT").GetBuffer(), KSAText(u"STR_DATE_FORMAT_MMDDYYYY").GetBuffer(),
                        KSAText(u"STR_DATE_FORMAT_DDMMYYYY").GetBuffer(),
                        KSAText(u"STR_DATE_FORMAT_YYYYMMDD").GetBuffer(), date.year, date.month, date.day);
    uint16_t index = m_dateList->GetItemCount();
    for (uint16_t i = 1; i < m_dateList->GetItemCount(); ++i) {
        KSADateData* other = m_dateItems.Get(m_dateList->GetItemID(i));
        if (other != nullptr && KSADayKey(other->GetDate()) >= KSADayKey(date)) {
            index = i;
            break;
        }
    }
    const uint16_t id = NewId();
    m_dateList->InsertItem(index, id, text.c_str(), nullptr);
    KDKPtr<KSADateData> day;
    day.Attach(new KSADateData(date, session));
    m_dateItems.Add(id, KSADayKey(date), day.Get());
}

void KSAGradebookWindow::RemoveAllDateItems()
{
    DropAll(m_dateItems, [this](uint16_t id) {
        if (m_dateList.IsValid()) m_dateList->RemoveItem(id);
    });
}

void KSAGradebookWindow::FillSessionDates(KVMClass* owner)
{
    RemoveAllDateItems();
    if (owner == nullptr) return;
    KDKPtr<KOSList> sessions;
    if (owner->GetSessions(&sessions, 1))
        for (const auto& session : Items<KVMSession>(sessions.Get())) AddSessionDate(session.Get(), nullptr);
    KDKPtr<KOSList> days;
    if (owner->GetAttendanceDates(&days, 1)) {
        for (const auto& data : Items<KOSData>(days.Get())) {
            if (data->GetSize() < sizeof(KOS_DATETIME) || data->GetBuffer() == nullptr) continue;
            KOS_DATETIME day{};
            std::memcpy(&day, data->GetBuffer(), sizeof day);
            AddSessionDate(nullptr, &day);
        }
    }
}

// ---- The session drop-down ----

uint16_t KSAGradebookWindow::InsertSessionItemAt(KVMSession* session, uint16_t id)
{
    const std::u16string name = SessionName(session);
    const uint16_t index = SortedItemIndex(m_sessionList.Get(), Lower(name), [this](uint16_t other) {
        KVMSession* held = m_sessionItems.Get(other);
        return held != nullptr ? Lower(SessionName(held)) : std::u16string();
    });
    m_sessionList->InsertItem(index, id, name.c_str(), nullptr);
    m_sessionItems.Add(id, session->GetId(), session);
    return id;
}

void KSAGradebookWindow::AddSessionItem(KVMSession* session)
{
    if (session == nullptr || !m_sessionList.IsValid() || m_sessionItems.Find(session->GetId()) != GRID_NO_ID) return;
    InsertSessionItemAt(session, NewId());
}

void KSAGradebookWindow::ResortSessionItem(KVMSession* session)
{
    if (session == nullptr || !m_sessionList.IsValid()) return;
    const uint16_t id = m_sessionItems.Find(session->GetId());
    if (id == GRID_NO_ID) return;
    const bool selected = m_sessionList->IsItemSelected(id);
    KDKPtr<KVMSession> keep = m_sessionItems.Get(id);
    m_sessionList->RemoveItem(id);
    m_sessionItems.Erase(id, session->GetId());
    InsertSessionItemAt(keep.Get(), id);
    if (selected) m_sessionList->SetSelectedItem(id);
}

void KSAGradebookWindow::RemoveAllSessionItems()
{
    DropAll(m_sessionItems, [this](uint16_t id) {
        if (m_sessionList.IsValid()) m_sessionList->RemoveItem(id);
    });
}

void KSAGradebookWindow::FillSessionItems(KSADateData* day)
{
    RemoveAllSessionItems();
    for (const auto& session : DaySessions(day)) AddSessionItem(session.Get());
}

// ---- Navigation ----

void KSAGradebookWindow::SortByDefault()
{
    if (!m_grid.IsValid()) return;
    m_grid->SortByColumn(GetView() == 1 ? m_classNameColumn : m_lastNameColumn, m_grid->IsSortDescending());
}

void KSAGradebookWindow::RebuildGrid(bool full)
{
    if (!m_grid.IsValid()) return;
    // Thousands of rows are laid out and drawn once, at the end.
    m_grid->BeginBatch();
    RebuildGridRows(full);
    m_grid->EndBatch();
}

void KSAGradebookWindow::RebuildGridRows(bool full)
{
    const int view = GetView();
    if (view == 1) {
        RemoveAllClassRows();
        m_grid->InsertColumn(m_grid->GetColumnCount(), m_classNameColumn, KSAText(u"STR_HEADER_CLASS_NAME").GetBuffer(), 160, GRID_CELL_EDIT, 0,
                             nullptr);
        m_grid->SetColumnAlignment(m_classNameColumn, 0x0A);
        m_grid->InsertColumn(m_grid->GetColumnCount(), m_studentCountColumn, KSAText(u"STR_HEADER_NUMBER_OF_STUDENTS").GetBuffer(), 160,
                             GRID_CELL_READ_ONLY, 0, nullptr);
        m_grid->InsertColumn(m_grid->GetColumnCount(), m_classScoreColumn, KSAText(u"STR_HEADER_CLASS_SCORE").GetBuffer(), 160,
                             GRID_CELL_READ_ONLY, 0, nullptr);
        m_grid->SetFrozenColumn(GRID_NO_ID);
        // The rows' figures read in one go, unless an archive job or the window's start read them
        // ahead.
        const bool readHere = m_classFigures.empty() && m_classList.IsValid() && m_classList->GetItemCount() > 1;
        if (readHere && m_startFigures.valid())
            m_classFigures = m_startFigures.get();
        else if (readHere)
            ReadClassFigures(m_classFigures);
        if (m_classList.IsValid())
            for (uint16_t i = 1; i < m_classList->GetItemCount(); ++i)
                AddClassRow(m_classItems.Get(m_classList->GetItemID(i)));
        if (readHere) m_classFigures.clear();
    } else if (full) {
        RemoveAllStudentRows();
        m_grid->InsertColumn(m_grid->GetColumnCount(), m_lastNameColumn, KSAText(u"STR_HEADER_LAST_NAME").GetBuffer(), 160, GRID_CELL_EDIT, 0,
                             nullptr);
        m_grid->SetColumnAlignment(m_lastNameColumn, 0x0A);
        m_grid->SetFooterText(m_lastNameColumn, KSAText(u"STR_SUMMARY_CLASS_AVERAGE").GetBuffer());
        m_grid->SetColumnFooterSpan(m_lastNameColumn, 2);
        m_grid->InsertColumn(m_grid->GetColumnCount(), m_firstNameColumn, KSAText(u"STR_HEADER_FIRST_NAME").GetBuffer(), 160, GRID_CELL_EDIT,
                             0, nullptr);
        m_grid->SetColumnAlignment(m_firstNameColumn, 0x0A);
        m_grid->SetFrozenColumn(m_firstNameColumn);
        // A student list's worker read the members and gave them their handsets already.
        KDKPtr<KOSList> students = m_studentsRead;
        if (students.IsValid() || m_class->GetStudents(&students, 1))
            for (const auto& student : Items<KVMStudent>(students.Get())) AddStudentRow(student.Get());
        // Members without a handset get a free one, all in one pass over the class.
        m_handsetFree = m_studentsRead.IsValid() ? m_studentsReadHandsetFree : AssignFreeHandsets(m_class.Get());
    } else {
        m_grid->SetFrozenColumn(m_firstNameColumn);
        m_grid->UpdateLayout();
    }
    if (view == 2) {
        AddAverageColumn(2);
        for (KSADateData* day : DateItems()) AddDateColumn(day);
    } else if (view == 3) {
        AddAttendanceColumn();
        AddAverageColumn(3);
        for (KVMSession* session : SessionItems()) AddSessionColumn(session);
    } else if (view == 4) {
        AddAttendanceColumn();
        AddAverageColumn(4);
        KDKPtr<KOSList> questions;
        if (m_session->GetQuestions(&questions, 0)) {
            int number = 0;
            for (const auto& question : Items<KVMQuestion>(questions.Get())) {
                KDKString title;
                title.Format(u"Q%d", ++number);
                AddQuestionColumn(question.Get(), title.GetBuffer(), m_grid->GetColumnCount());
            }
        }
    }
    SortByDefault();
    m_grid->SetFooterVisible(view != 1);
    m_grid->UpdateLayout();
    UpdateCommands();
}

void KSAGradebookWindow::RefreshGrid()
{
    if (!m_grid.IsValid()) return;
    const uint16_t sortColumn = m_grid->GetSortColumn();
    const bool descending = m_grid->IsSortDescending();
    uint32_t sortSession = 0xFFFFFFFF, sortQuestion = 0xFFFFFFFF, sortDay = 0;
    if (KVMSession* s = m_sessionColumns.Get(sortColumn)) sortSession = s->GetId();
    if (KVMQuestion* q = m_questionColumns.Get(sortColumn)) sortQuestion = q->GetId();
    if (KSADateData* d = m_dateColumns.Get(sortColumn)) sortDay = KSADayKey(d->GetDate());
    if (m_class.IsValid()) {
        RemoveDynamicColumns();
    } else {
        m_grid->RemoveAllColumns();
    }
    RebuildGrid(true);
    uint16_t column = sortColumn;
    if (sortSession != 0xFFFFFFFF) column = m_sessionColumns.Find(sortSession);
    else if (sortQuestion != 0xFFFFFFFF) column = m_questionColumns.Find(sortQuestion);
    else if (sortDay != 0) column = m_dateColumns.Find(sortDay);
    // RebuildGrid sorted by the default column already: a second sort only for another order.
    if (column != GRID_NO_ID && m_grid->GetColumnIndex(column) != GRID_NO_ID &&
        (column != m_grid->GetSortColumn() || descending != m_grid->IsSortDescending()))
        m_grid->SortByColumn(column, descending);
}

void KSAGradebookWindow::ClearGrid()
{
    if (!m_grid.IsValid()) return;
    m_grid->ClearColumnSelection();
    m_grid->ClearRowSelection();
    m_grid->GetWindow()->Redraw(0, nullptr);
    OnSelectionCleared(m_grid->GetWindow());
}

void KSAGradebookWindow::SetNavigation(KVMClass* newClass, KSADateData* date, KVMSession* session, bool record,
                                       bool keepDates)
{
    KDKPtr<KVMClass> keepClass = newClass;
    KDKPtr<KSADateData> keepDate = date;
    KDKPtr<KVMSession> keepSession = session;
    if (record) {
        m_back.push_back(CurrentViewData());
        m_next.clear();
    }
    const int oldView = GetView();
    const bool classChanges =
        (newClass == nullptr) != !m_class.IsValid() || (newClass != nullptr && newClass->GetId() != m_class->GetId());
    if (oldView == 1 && newClass != nullptr) RemoveAllClassRows();
    if (m_class.IsValid() && classChanges) RemoveAllStudentRows();
    RemoveDynamicColumns();
    if ((oldView == 1) != (newClass == nullptr) && m_grid.IsValid()) m_grid->RemoveAllColumns();
    if (!keepDates && classChanges) FillSessionDates(newClass);

    if (newClass == nullptr) {
        if (m_classList.IsValid()) m_classList->SetSelectedItem(m_classPrompt);
        for (KWSListWindow* list : {m_dateList.Get(), m_sessionList.Get()})
            if (list != nullptr) {
                list->ClearSelection();
                list->SetEnabled(false);
            }
    } else {
        if (m_classList.IsValid()) m_classList->SetSelectedItem(m_classItems.Find(newClass->GetId()));
        if (m_dateList.IsValid() && m_dateList->GetItemCount() > 1) m_dateList->SetEnabled(true);
        if (date == nullptr) {
            if (m_dateList.IsValid() && m_dateList->IsEnabled()) m_dateList->SetSelectedItem(m_datePrompt);
            if (m_sessionList.IsValid()) {
                m_sessionList->ClearSelection();
                m_sessionList->SetEnabled(false);
            }
        } else {
            if (m_dateList.IsValid()) m_dateList->SetSelectedItem(m_dateItems.Find(KSADayKey(date->GetDate())));
            if (m_date.Get() != date || classChanges) FillSessionItems(date);
            if (m_sessionList.IsValid()) {
                m_sessionList->SetEnabled(m_sessionList->GetItemCount() > 1);
                if (session != nullptr) m_sessionList->SetSelectedItem(m_sessionItems.Find(session->GetId()));
                else if (m_sessionList->IsEnabled()) m_sessionList->SetSelectedItem(m_sessionPrompt);
            }
        }
    }
    m_class = newClass;
    m_date = date;
    m_session = session;
    RebuildGrid(newClass != nullptr && classChanges);
}

void KSAGradebookWindow::ResetToClassList(bool clearHistory)
{
    const bool hadClass = m_class.IsValid();
    if (clearHistory) {
        m_back.clear();
        m_next.clear();
    }
    if (hadClass) RemoveAllStudentRows();
    RemoveDynamicColumns();
    if (hadClass && m_grid.IsValid()) m_grid->RemoveAllColumns();
    if (m_classList.IsValid()) m_classList->SetSelectedItem(m_classPrompt);
    for (KWSListWindow* list : {m_dateList.Get(), m_sessionList.Get()})
        if (list != nullptr) {
            list->ClearSelection();
            list->SetEnabled(false);
        }
    m_class.Release();
    m_date.Release();
    m_session.Release();
    RebuildGrid(true);
}

KSA_GRADEBOOK_VIEW_DATA KSAGradebookWindow::CurrentViewData()
{
    KSA_GRADEBOOK_VIEW_DATA entry;
    const int view = GetView();
    if (m_class.IsValid()) entry.classId = m_class->GetId();
    if (m_date.IsValid()) entry.date = m_date->GetDate();
    if (m_session.IsValid()) entry.sessionId = m_session->GetId();
    if (!m_grid.IsValid()) return entry;
    if (m_grid->GetSelectedRowCount() == 1) {
        const uint16_t row = m_grid->GetSelectedRowAt(0);
        if (view == 1) {
            if (KVMClass* c = m_classRows.Get(row)) entry.selectedRowObject = c->GetId();
        } else if (KVMStudent* s = m_studentRows.Get(row)) {
            entry.selectedRowObject = s->GetId();
        }
    } else if (m_grid->GetSelectedColumnCount() == 1) {
        const uint16_t column = m_grid->GetSelectedColumn();
        if (KVMSession* s = m_sessionColumns.Get(column)) entry.selectedColumnObject = s->GetId();
        else if (KVMQuestion* q = m_questionColumns.Get(column)) entry.selectedColumnObject = q->GetId();
        else if (KSADateData* d = m_dateColumns.Get(column)) entry.selectedDay = d->GetDate();
        else entry.selectedColumn = column;
    }
    const uint16_t sort = m_grid->GetSortColumn();
    if (sort != GRID_NO_ID) {
        entry.descending = m_grid->IsSortDescending() ? 1 : 0;
        if (KVMSession* s = m_sessionColumns.Get(sort)) entry.sortColumnObject = s->GetId();
        else if (KVMQuestion* q = m_questionColumns.Get(sort)) entry.sortColumnObject = q->GetId();
        else if (KSADateData* d = m_dateColumns.Get(sort)) entry.sortDay = d->GetDate();
        else entry.sortColumn = sort;
    }
    return entry;
}

bool KSAGradebookWindow::IsEntryValid(const KSA_GRADEBOOK_VIEW_DATA& entry)
{
    if (entry.classId == 0xFFFFFFFF) return true;
    KDKPtr<KVMClass> owner;
    if (!KSAVoteManager.IsValid() || !KSAVoteManager->GetClass(entry.classId, &owner) || !owner.IsValid()) return false;
    KDKPtr<KOSList> sessions;
    owner->GetSessions(&sessions, 1);
    const auto list = Items<KVMSession>(sessions.Get());
    if (!IsZeroDay(entry.date)) {
        bool found = false;
        for (const auto& session : list) {
            KOS_DATETIME date{};
            if (session->GetDate(&date) && SameDay(date, entry.date)) found = true;
        }
        KDKPtr<KOSList> days;
        if (!found && owner->GetAttendanceDates(&days, 1))
            for (const auto& data : Items<KOSData>(days.Get())) {
                KOS_DATETIME day{};
                if (data->GetSize() >= sizeof day && data->GetBuffer() != nullptr) {
                    std::memcpy(&day, data->GetBuffer(), sizeof day);
                    if (SameDay(day, entry.date)) found = true;
                }
            }
        if (!found) return false;
    }
    if (entry.sessionId != 0xFFFFFFFF) {
        const bool found =
            std::any_of(list.begin(), list.end(), [&](const auto& s) { return s->GetId() == entry.sessionId; });
        if (!found) return false;
    }
    return true;
}

bool KSAGradebookWindow::GoAlong(std::deque<KSA_GRADEBOOK_VIEW_DATA>& from, std::deque<KSA_GRADEBOOK_VIEW_DATA>& to,
                                 bool back)
{
    CloseCellEditor();
    if (from.empty()) return false;
    const KSA_GRADEBOOK_VIEW_DATA present = CurrentViewData();
    auto push = [&](const KSA_GRADEBOOK_VIEW_DATA& e) { back ? to.push_front(e) : to.push_back(e); };
    auto pop = [&] { back ? to.pop_front() : to.pop_back(); };
    push(present);
    while (!from.empty()) {
        const KSA_GRADEBOOK_VIEW_DATA entry = back ? from.back() : from.front();
        back ? from.pop_back() : from.pop_front();
        if (!IsEntryValid(entry)) continue;
        const bool sameAsScreen = entry.classId == present.classId && SameDay(entry.date, present.date) &&
                                  entry.sessionId == present.sessionId;
        if (sameAsScreen) {
            pop();
            push(present);
            continue;
        }
        if (m_grid.IsValid()) {
            m_grid->ClearColumnSelection();
            m_grid->ClearRowSelection();
        }
        KDKPtr<KVMClass> owner;
        if (entry.classId != 0xFFFFFFFF) KSAVoteManager->GetClass(entry.classId, &owner);
        bool refilled = false;
        if (!IsZeroDay(entry.date) && owner.IsValid() && (!m_class.IsValid() || m_class->GetId() != owner->GetId())) {
            FillSessionDates(owner.Get());
            refilled = true;
        }
        KSADateData* day = IsZeroDay(entry.date) ? nullptr : FindDate(entry.date.year, entry.date.month, entry.date.day);
        KDKPtr<KVMSession> session;
        if (entry.sessionId != 0xFFFFFFFF && owner.IsValid()) owner->GetSession(entry.sessionId, &session);
        SetNavigation(owner.Get(), day, session.Get(), false, refilled);
        RestoreEntry(entry);
        UpdateCommands();
        return true;
    }
    return false;
}

void KSAGradebookWindow::GoBack()
{
    if (!GoAlong(m_back, m_next, true)) ResetToClassList(true);
    UpdateCommands();
}

void KSAGradebookWindow::GoForward()
{
    if (!GoAlong(m_next, m_back, false)) ResetToClassList(true);
    UpdateCommands();
}

void KSAGradebookWindow::RestoreEntry(const KSA_GRADEBOOK_VIEW_DATA& entry)
{
    if (!m_grid.IsValid()) return;
    uint16_t sort = entry.sortColumn;
    if (entry.sortColumnObject != 0xFFFFFFFF) {
        sort = m_sessionColumns.Find(entry.sortColumnObject);
        if (sort == GRID_NO_ID) sort = m_questionColumns.Find(entry.sortColumnObject);
    } else if (!IsZeroDay(entry.sortDay)) {
        sort = m_dateColumns.Find(KSADayKey(entry.sortDay));
    }
    if (sort != GRID_NO_ID && m_grid->GetColumnIndex(sort) != GRID_NO_ID) m_grid->SortByColumn(sort, entry.descending != 0);
    uint16_t row = GRID_NO_ID, column = GRID_NO_ID;
    if (entry.selectedRowObject != 0xFFFFFFFF)
        row = GetView() == 1 ? m_classRows.Find(entry.selectedRowObject) : m_studentRows.Find(entry.selectedRowObject);
    else if (entry.selectedColumnObject != 0xFFFFFFFF) {
        column = m_sessionColumns.Find(entry.selectedColumnObject);
        if (column == GRID_NO_ID) column = m_questionColumns.Find(entry.selectedColumnObject);
    } else if (!IsZeroDay(entry.selectedDay)) {
        column = m_dateColumns.Find(KSADayKey(entry.selectedDay));
    } else if (entry.selectedColumn != 0xFFFF) {
        column = entry.selectedColumn;
    }
    if (row != GRID_NO_ID) m_grid->SelectRow(row, true);
    else if (column != GRID_NO_ID && m_grid->GetColumnIndex(column) != GRID_NO_ID) m_grid->SelectColumn(column, true);
    else ClearGrid();
}

// ---- Adding sessions and deleting ----

void KSAGradebookWindow::AddSessionCommand()
{
    CloseCellEditor();
    KDKPtr<KVMClass> owner = GetActiveClass();
    if (!owner.IsValid()) return;
    KOS_DATETIME date{};
    const int view = GetView();
    if ((view == 3 || view == 4) && m_date.IsValid()) date = m_date->GetDate();
    else if (KSADateData* day = view == 2 ? m_dateColumns.Get(m_menuColumn) : nullptr) date = day->GetDate();
    KDKPtr<KOSString> name;
    owner->GetName(&name);
    KSAAddSessionDlg dialog(KSAText(u"STR_ADD_SESSION").GetBuffer(), Text(name.Get()).c_str(), date, 0, false);
    if (dialog.DoModal(m_frame.Get()) != 1) return;
    KDKPtr<KVMSession> session;
    if (!owner->CreateSession(dialog.name.GetBuffer(), dialog.type, dialog.date, &session) || !session.IsValid()) return;
    session->SetPoints(dialog.points);
    session->SetWeight(1);
    AddSessionDate(session.Get(), nullptr);
    KSADateData* day = DayOfSession(session.Get());
    if (day == nullptr) return;
    if (m_dateList.IsValid()) {
        if (m_dateList->GetItemCount() > 1) m_dateList->SetEnabled(true);
        m_dateList->SetSelectedItem(m_dateItems.Find(KSADayKey(day->GetDate())));
    }
    if (m_date.IsValid() && SameDay(m_date->GetDate(), day->GetDate())) AddSessionItem(session.Get());
    SetNavigation(owner.Get(), day, session.Get(), true, true);
    ClearGrid();
}

bool KSAGradebookWindow::ConfirmDelete(const char16_t* message)
{
    KSAConfirmDeleteDlg dialog(KSAText(message).GetBuffer());
    return dialog.DoModal(m_frame.Get()) == 1;
}

bool KSAGradebookWindow::RemoveStudentFromClass(KVMClass* owner, KVMStudent* student)
{
    if (owner == nullptr || student == nullptr) return false;
    KDKPtr<KVMStudent> keep = student;
    if (!owner->RemoveStudent(student)) return false;
    KDKPtr<KOSList> classes;
    if (!student->GetClasses(&classes, 0) || !classes.IsValid()) return false;
    return classes->GetCount() != 0 || !KSAVoteManager.IsValid() || KSAVoteManager->DeleteStudent(student);
}

void KSAGradebookWindow::ClearDayAttendance(const KOS_DATETIME& day, KVMClass* owner)
{
    KDKPtr<KOSList> students;
    if (owner == nullptr || !owner->GetStudents(&students, 1)) return;
    for (const auto& student : Items<KVMStudent>(students.Get())) student->SetAttendance(day, owner, 0);
}

bool KSAGradebookWindow::DeleteClass(KVMClass* doomed)
{
    KDKPtr<KVMClass> keep = doomed;
    // The members leave, those of no other class are deleted, then the class goes: all in one
    // write of the gradebook, so that a step that fails leaves the class with its members,
    // sessions and results as they were.
    const auto cascade = [](void* context) {
        auto* owner = static_cast<KVMClass*>(context);
        KDKPtr<KOSList> students;
        if (!owner->GetStudents(&students, 1)) return false;
        for (const auto& student : Items<KVMStudent>(students.Get()))
            if (!RemoveStudentFromClass(owner, student.Get())) return false;
        return KSAVoteManager->DeleteClass(owner);
    };
    if (!KSAVoteManager.IsValid() || !KSAVoteManager->WriteAsOne(cascade, doomed)) {
        KSAGradebookMessage(m_frame.Get(), u"STR_ERROR_DELETE_CLASS", KSA_BOX_ERROR_OK);
        return false;
    }
    RemoveClassRow(doomed);
    RemoveClassItem(doomed);
    return true;
}

void KSAGradebookWindow::DeleteDay(KVMClass* owner, KSADateData* day)
{
    KDKPtr<KSADateData> keep = day;
    for (const auto& session : DaySessions(day)) {
        DropOne(m_sessionItems, session->GetId(), [this](uint16_t id) {
            if (m_sessionList.IsValid()) m_sessionList->RemoveItem(id);
        });
        owner->DeleteSession(session.Get());
    }
    ClearDayAttendance(day->GetDate(), owner);
    DropOne(m_dateColumns, KSADayKey(day->GetDate()), [this](uint16_t id) { RemoveGridColumn(id); });
    DropOne(m_dateItems, KSADayKey(day->GetDate()), [this](uint16_t id) {
        if (m_dateList.IsValid()) m_dateList->RemoveItem(id);
    });
}

void KSAGradebookWindow::DeleteSession(KVMSession* session)
{
    KDKPtr<KVMSession> keep = session;
    if (KSADateData* day = DayOfSession(session)) day->RemoveSession(session);
    DropOne(m_sessionItems, session->GetId(), [this](uint16_t id) {
        if (m_sessionList.IsValid()) m_sessionList->RemoveItem(id);
    });
    DropOne(m_sessionColumns, session->GetId(), [this](uint16_t id) { RemoveGridColumn(id); });
    KDKPtr<KVMClass> owner;
    if (!session->GetClass(&owner) || !owner.IsValid()) return;
    owner->DeleteSession(session);
    ClearGrid();
}

void KSAGradebookWindow::Delete()
{
    if (!CanDelete()) return;
    if (EditorOpen()) {
        m_openEdit->ReplaceSelection(u"");
        return;
    }
    const int view = GetView();
    if (view == 1) {
        KDKPtr<KVMClass> doomed = GetSelectedClass();
        if (!doomed.IsValid() || !ConfirmDelete(u"STR_DELETE_CLASS_MESSAGE")) return;
        if (DeleteClass(doomed.Get())) ClearGrid();
        return;
    }
    if (KDKPtr<KVMStudent> student = GetSelectedStudent(); student.IsValid()) {
        if (!ConfirmDelete(u"STR_DELETE_STUDENT_MESSAGE")) return;
        RemoveStudentRow(student.Get());
        RemoveStudentFromClass(GetActiveClass().Get(), student.Get());
        UpdateSummaryRow();
        ClearGrid();
        return;
    }
    if (view == 2) {
        KDKPtr<KSADateData> day = GetSelectedDate();
        if (!day.IsValid() || !m_class.IsValid() || !ConfirmDelete(u"STR_DELETE_DATE_MESSAGE")) return;
        DeleteDay(m_class.Get(), day.Get());
        ClearGrid();
    } else if (view == 3) {
        KDKPtr<KVMSession> session = GetSelectedSession();
        if (!session.IsValid() || !ConfirmDelete(u"STR_DELETE_SESSION_MESSAGE")) return;
        DeleteSession(session.Get());
    } else if (view == 4) {
        KDKPtr<KVMQuestion> question = GetSelectedQuestion();
        // A question has its own message: the session stays.
        if (!question.IsValid() || !m_session.IsValid() || !ConfirmDelete(u"STR_DELETE_QUESTION_MESSAGE")) return;
        RemoveQuestionColumn(question.Get());
        m_session->DeleteQuestion(question.Get());
        ClearGrid();
    }
}
