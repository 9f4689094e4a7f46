// The vote model's events: every change, from this program or another, updates only what it
// touches: the class drop-down, the rows, cells and columns of the view and the visible panel.
#include "KSAGradebookWindow.h"
#include "kdk/KDKString.h"
#include "kos/KOSString.h"
#include "serializers/KVMSerializerFunctions.h"

namespace {

// The event's object with a reference of the window's own: the event holds its objects while it
// is delivered, and the accessor lends them.
template <class T>
KDKPtr<T> Object(void* object, KOSEventAccessorProc accessor)
{
    KDKPtr<T> out;
    if (object != nullptr && accessor != nullptr) out = static_cast<T*>(accessor(object, 1));
    return out;
}

std::u16string Text(KOSString* text)
{
    return text != nullptr && text->GetBuffer() != nullptr ? std::u16string(text->GetBuffer()) : std::u16string();
}

} // namespace

void KSAGradebookWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    if (m_archiveJob != nullptr && EndArchiveJob()) return;
    const uint32_t code = event->GetType();
    if (m_modelEventType != 0 && KOSEventTypeOf(code) == (m_modelEventType & 0xFFF)) {
        // A change heard before an import let go of the model's events waits for the import's
        // end: reading the gradebook now would wait for the import's write.
        if (m_archiveJob != nullptr && KOSEventGroupOf(code) != KVM_GROUP_PROGRESS) {
            m_heldModelEvents.emplace_back(event);
            return;
        }
        AddRef();
        OnModelEvent(KOSEventGroupOf(code), KOSEventCodeOf(code), event->GetData());
        const bool gone = Release() == 0;
        if (gone) return;
    }
    KDKWindow<KWSWindow>::OnEvent(event);
}

bool KSAGradebookWindow::IsSelectedClass(KVMClass* owner)
{
    KDKPtr<KVMClass> selected = GetSelectedClass();
    return owner != nullptr && selected.IsValid() && selected->GetId() == owner->GetId();
}

bool KSAGradebookWindow::IsSelectedSession(KVMSession* session)
{
    KDKPtr<KVMSession> selected = GetSelectedSession();
    return session != nullptr && selected.IsValid() && selected->GetId() == session->GetId();
}

void KSAGradebookWindow::RefreshStudentPanel()
{
    if (PanelVisible(m_studentPanel.Get()) && m_rememberedRow != GRID_NO_ID) ShowStudentPanel(m_rememberedRow);
}

void KSAGradebookWindow::RefreshClassPanel(KVMClass* owner)
{
    if (PanelVisible(m_classPanel.Get()) && m_infoDock.IsValid() && m_infoDock->IsVisible()) ShowClassPanel(owner);
}

void KSAGradebookWindow::OnModelEvent(uint32_t group, uint32_t code, const KOS_EVENT_DATA* data)
{
    if (data == nullptr || !m_frame.IsValid()) return;
    if (group == KVM_GROUP_MANAGER) {
        if (code != KVM_CLASS_CREATED || data->size < sizeof(KVM_OBJECT_EVENT_DATA)) return;
        const auto* record = static_cast<const KVM_OBJECT_EVENT_DATA*>(data);
        KDKPtr<KVMClass> owner = Object<KVMClass>(record->object, record->objectAccessor);
        if (!owner.IsValid()) return;
        AddClassItem(owner.Get());
        if (GetView() == 1) {
            AddClassRow(owner.Get());
            if (m_grid.IsValid()) m_grid->Resort();
        }
    } else if (group == KVM_GROUP_CLASS) {
        KDKPtr<KVMClass> owner;
        KDKPtr<KVMStudent> student;
        KDKPtr<KVMSession> session;
        if (code == KVM_CLASS_SESSION_CREATED || code == KVM_CLASS_SESSION_DELETED) {
            if (data->size < sizeof(KVM_OBJECT_EVENT_DATA)) return;
            const auto* record = static_cast<const KVM_OBJECT_EVENT_DATA*>(data);
            session = Object<KVMSession>(record->object, record->objectAccessor);
            if (session.IsValid()) session->GetClass(&owner);
        } else if (code == KVM_CLASS_NAME) {
            if (data->size < sizeof(KVM_OBJECT_EVENT_DATA)) return;
            const auto* record = static_cast<const KVM_OBJECT_EVENT_DATA*>(data);
            owner = Object<KVMClass>(record->object, record->objectAccessor);
        } else if (code <= KVM_CLASS_HANDSET) {
            if (data->size < sizeof(KVM_TWO_OBJECT_EVENT_DATA)) return;
            const auto* record = static_cast<const KVM_TWO_OBJECT_EVENT_DATA*>(data);
            owner = Object<KVMClass>(record->first, record->firstAccessor);
            student = Object<KVMStudent>(record->second, record->secondAccessor);
        } else {
            return;
        }
        OnClassEvent(code, owner.Get(), student.Get(), session.Get());
    } else if (group == KVM_GROUP_STUDENT) {
        if (code == KVM_STUDENT_ATTENDANCE) {
            if (data->size < sizeof(KVM_ATTENDANCE_EVENT_DATA)) return;
            const auto* record = static_cast<const KVM_ATTENDANCE_EVENT_DATA*>(data);
            KDKPtr<KVMStudent> student = Object<KVMStudent>(record->student, record->studentAccessor);
            KDKPtr<KVMClass> owner = Object<KVMClass>(record->classObject, record->classAccessor);
            if (student.IsValid() && owner.IsValid()) OnAttendanceEvent(student.Get(), record->date, owner.Get());
            return;
        }
        if (code > 10 || data->size < sizeof(KVM_OBJECT_EVENT_DATA)) return;
        const auto* record = static_cast<const KVM_OBJECT_EVENT_DATA*>(data);
        KDKPtr<KVMStudent> student = Object<KVMStudent>(record->object, record->objectAccessor);
        if (!student.IsValid()) return;
        if (code == 1 || code == 3) {
            const uint16_t row = m_studentRows.Find(student->GetId());
            if (row != GRID_NO_ID && m_grid.IsValid()) {
                KDKPtr<KOSString> last, first;
                student->GetLastName(&last);
                student->GetFirstName(&first);
                m_grid->SetCellText(row, m_lastNameColumn, Text(last.Get()).c_str());
                m_grid->SetCellText(row, m_firstNameColumn, Text(first.Get()).c_str());
                m_grid->GetWindow()->Redraw(0, nullptr);
            }
        }
        RefreshStudentPanel();
    } else if (group == KVM_GROUP_SESSION) {
        if (code > KVM_SESSION_POINTS) return;
        KDKPtr<KVMSession> session;
        KDKPtr<KVMStudent> student;
        KDKPtr<KVMQuestion> question;
        if (code == KVM_SESSION_SCORE || code == KVM_SESSION_QUESTION_CREATED || code == KVM_SESSION_QUESTION_DELETED) {
            if (data->size < sizeof(KVM_TWO_OBJECT_EVENT_DATA)) return;
            const auto* record = static_cast<const KVM_TWO_OBJECT_EVENT_DATA*>(data);
            session = Object<KVMSession>(record->first, record->firstAccessor);
            if (code == KVM_SESSION_SCORE) student = Object<KVMStudent>(record->second, record->secondAccessor);
            else question = Object<KVMQuestion>(record->second, record->secondAccessor);
        } else {
            if (data->size < sizeof(KVM_OBJECT_EVENT_DATA)) return;
            const auto* record = static_cast<const KVM_OBJECT_EVENT_DATA*>(data);
            session = Object<KVMSession>(record->object, record->objectAccessor);
        }
        if (session.IsValid()) OnSessionEvent(code, session.Get(), student.Get(), question.Get());
    } else if (group == KVM_GROUP_QUESTION) {
        if (code > KVM_QUESTION_RESPONSE) return;
        KDKPtr<KVMSession> session;
        KDKPtr<KVMQuestion> question;
        KDKPtr<KVMStudent> student;
        if (code == KVM_QUESTION_RESPONSE) {
            if (data->size < sizeof(KVM_RESPONSE_EVENT_DATA)) return;
            const auto* record = static_cast<const KVM_RESPONSE_EVENT_DATA*>(data);
            session = Object<KVMSession>(record->session, record->sessionAccessor);
            question = Object<KVMQuestion>(record->question, record->questionAccessor);
            student = Object<KVMStudent>(record->student, record->studentAccessor);
        } else {
            if (data->size < sizeof(KVM_TWO_OBJECT_EVENT_DATA)) return;
            const auto* record = static_cast<const KVM_TWO_OBJECT_EVENT_DATA*>(data);
            session = Object<KVMSession>(record->first, record->firstAccessor);
            question = Object<KVMQuestion>(record->second, record->secondAccessor);
        }
        if (session.IsValid() && question.IsValid()) OnQuestionEvent(code, session.Get(), question.Get(), student.Get());
    }
    if (group == KVM_GROUP_PROGRESS && data->size >= sizeof(KVM_PROGRESS_EVENT_DATA)) {
        const auto* record = static_cast<const KVM_PROGRESS_EVENT_DATA*>(data);
        ShowProgressText(record->direction, record->percent);
    }
}

void KSAGradebookWindow::OnClassEvent(uint32_t code, KVMClass* owner, KVMStudent* student, KVMSession* session)
{
    const int view = GetView();
    auto writeCount = [&] {
        const uint16_t row = owner != nullptr ? m_classRows.Find(owner->GetId()) : GRID_NO_ID;
        if (row == GRID_NO_ID || !m_grid.IsValid()) return;
        KDKString count;
        count.Format(u"%d", int(StudentCount(owner)));
        m_grid->SetCellText(row, m_studentCountColumn, count.GetBuffer());
        m_grid->GetWindow()->Redraw(0, nullptr);
    };
    switch (code) {
    case KVM_CLASS_NAME: {
        if (owner == nullptr) return;
        RenameClassItem(owner);
        const uint16_t row = m_classRows.Find(owner->GetId());
        if (view == 1 && row != GRID_NO_ID && m_grid.IsValid()) {
            KDKPtr<KOSString> name;
            owner->GetName(&name);
            m_grid->SetCellText(row, m_classNameColumn, Text(name.Get()).c_str());
            m_grid->GetWindow()->Redraw(0, nullptr);
        }
        RefreshClassPanel(owner);
        break;
    }
    case KVM_CLASS_STUDENT_ADDED:
        if (owner == nullptr || student == nullptr) return;
        if (view == 1) {
            writeCount();
            RefreshClassPanel(owner);
        } else if (IsSelectedClass(owner) && m_grid.IsValid()) {
            AddStudentRow(student);
            // In a class whose handsets are all held the search is not repeated for each student.
            if (m_handsetFree) m_handsetFree = AssignFreeHandsets(m_class.Get(), student);
            const uint16_t added = m_studentRows.Find(student->GetId());
            // The grid is sorted: the new row alone goes to its place.
            if (added != GRID_NO_ID) m_grid->ResortRow(added);
            const uint16_t row = m_studentRows.Find(student->GetId());
            if (row != GRID_NO_ID) WriteNewStudentRow(row);
            if (student->GetId() == m_waitingStudent && row != GRID_NO_ID) {
                m_grid->ClearRowSelection();
                m_grid->SelectRow(row, true);
            }
            m_waitingStudent = 0xFFFFFFFF;
            m_grid->GetWindow()->Redraw(0, nullptr);
        }
        break;
    case KVM_CLASS_STUDENT_REMOVED:
        if (IsSelectedClass(owner)) m_handsetFree = true;
        if (view == 1 && owner != nullptr) {
            writeCount();
            RefreshClassPanel(owner);
        }
        break;
    case KVM_CLASS_HANDSET:
        if (IsSelectedClass(owner)) m_handsetFree = true;
        RefreshStudentPanel();
        break;
    case KVM_CLASS_SESSION_CREATED: {
        if (session == nullptr || !IsSelectedClass(owner)) return;
        KOS_DATETIME date{};
        if (session->GetDate(&date) && view >= 2) {
            AddSessionDate(session, nullptr);
            KSADateData* day = DayOfSession(session);
            if (view == 2) {
                if (day != nullptr) AddDateColumn(day);
            } else if (day != nullptr && m_date.IsValid() && SameDay(day->GetDate(), m_date->GetDate())) {
                AddSessionItem(session);
                if (m_sessionList.IsValid() && m_sessionList->GetItemCount() > 1) m_sessionList->SetEnabled(true);
                if (view == 3) AddSessionColumn(session);
            }
            if (m_dateList.IsValid() && m_dateList->GetItemCount() > 1) m_dateList->SetEnabled(true);
        }
        if (PanelVisible(m_classPanel.Get())) ShowClassPanel(GetSelectedClass().Get());
        break;
    }
    case KVM_CLASS_SESSION_DELETED: {
        KDKPtr<KVMClass> selected = GetSelectedClass();
        if (selected.IsValid() && PanelVisible(m_classPanel.Get())) ShowClassPanel(selected.Get());
        if (view == 3) {
            KDKPtr<KSADateData> day = GetSelectedDate();
            if (day.IsValid()) FillColumnCells(m_averageColumn);
        }
        break;
    }
    default: break;
    }
}

void KSAGradebookWindow::OnAttendanceEvent(KVMStudent* student, const KOS_DATETIME& day, KVMClass* owner)
{
    const int view = GetView();
    if (view == 1 || !m_class.IsValid() || owner->GetId() != m_class->GetId()) return;
    const uint16_t row = m_studentRows.Find(student->GetId());
    if (row == GRID_NO_ID || !m_grid.IsValid()) return;
    int32_t value = 0;
    const bool read = student->GetAttendance(day, owner, &value);
    if (view == 2) {
        UpdateScoreCell(student, m_averageColumn);
        m_grid->SetFooterText(m_averageColumn, FooterText(m_averageColumn).c_str());
        if (read) {
            AddSessionDate(nullptr, &day);
            if (m_dateList.IsValid() && m_dateList->GetItemCount() > 1) m_dateList->SetEnabled(true);
            if (KSADateData* found = FindDate(day.year, day.month, day.day)) AddDateColumn(found);
        }
        m_grid->GetWindow()->Redraw(0, nullptr);
        return;
    }
    if (!m_date.IsValid() || !SameDay(day, m_date->GetDate())) return;
    const std::u16string& text = AttendanceText(value);
    m_grid->SetCellText(row, m_attendanceColumn, read && !text.empty() ? text.c_str() : u"--");
    if (PanelVisible(m_dayPanel.Get())) ShowDateColumnPanel(owner, m_date.Get());
    UpdateScoreCell(student, m_averageColumn);
    m_grid->SetFooterText(m_averageColumn, FooterText(m_averageColumn).c_str());
    if (view == 3) {
        for (const auto& entry : m_sessionColumns.byId) {
            UpdateScoreCell(student, entry.first);
            m_grid->SetFooterText(entry.first, FooterText(entry.first).c_str());
        }
    } else {
        for (const auto& entry : m_questionColumns.byId) m_grid->SetFooterText(entry.first, FooterText(entry.first).c_str());
    }
    m_grid->GetWindow()->Redraw(0, nullptr);
}

void KSAGradebookWindow::OnSessionEvent(uint32_t code, KVMSession* session, KVMStudent* student, KVMQuestion* question)
{
    const int view = GetView();
    KDKPtr<KVMClass> owner;
    session->GetClass(&owner);
    const uint16_t sessionColumn = m_sessionColumns.Find(session->GetId());
    if (code == KVM_SESSION_NAME) {
        ResortSessionItem(session);
        if (view == 3 && sessionColumn != GRID_NO_ID && m_grid.IsValid()) {
            KDKPtr<KOSString> name;
            session->GetName(&name);
            m_grid->SetColumnTitle(sessionColumn, Text(name.Get()).c_str());
            if (m_grid->IsColumnSelected(sessionColumn)) ShowSessionPanel(session);
        } else if (view == 4 && IsSelectedSession(session) && PanelVisible(m_sessionPanel.Get())) {
            ShowSessionPanel(session);
        }
        return;
    }
    if (code == KVM_SESSION_TYPE) {
        if (IsSelectedSession(session) && PanelVisible(m_sessionPanel.Get())) {
            ShowSessionPanel(session);
            if (sessionColumn != GRID_NO_ID && m_grid.IsValid()) m_grid->SelectColumn(sessionColumn, true);
        }
        return;
    }
    if (!owner.IsValid()) return;
    KSADateData* day = DayOfSession(session);
    if (code == KVM_SESSION_SCORE) {
        if (student == nullptr) return;
        if (view == 1) {
            UpdateClassScoreCell(owner.Get());
        } else if (IsSelectedClass(owner.Get()) && m_grid.IsValid()) {
            if (view == 2) {
                UpdateScoreCell(student, m_averageColumn);
                m_grid->SetFooterText(m_averageColumn, FooterText(m_averageColumn).c_str());
                if (day != nullptr) {
                    const uint16_t dayColumn = m_dateColumns.Find(KSADayKey(day->GetDate()));
                    UpdateScoreCell(student, dayColumn);
                    if (dayColumn != GRID_NO_ID) m_grid->SetFooterText(dayColumn, FooterText(dayColumn).c_str());
                }
            } else if (view == 3) {
                KDKPtr<KSADateData> selected = GetSelectedDate();
                if (day != nullptr && selected.IsValid() && SameDay(day->GetDate(), selected->GetDate())) {
                    UpdateScoreCell(student, m_averageColumn);
                    m_grid->SetFooterText(m_averageColumn, FooterText(m_averageColumn).c_str());
                }
                if (sessionColumn != GRID_NO_ID) {
                    UpdateScoreCell(student, sessionColumn);
                    m_grid->SetFooterText(sessionColumn, FooterText(sessionColumn).c_str());
                }
            } else if (view == 4 && IsSelectedSession(session)) {
                UpdateScoreCell(student, m_averageColumn);
                m_grid->SetFooterText(m_averageColumn, FooterText(m_averageColumn).c_str());
            }
            m_grid->GetWindow()->Redraw(0, nullptr);
        }
        return;
    }
    // Weight, question created or deleted, points.
    if (view == 1) {
        UpdateClassScoreCell(owner.Get());
    } else if (IsSelectedClass(owner.Get())) {
        if (view == 2) {
            FillColumnCells(m_averageColumn);
            if (day != nullptr) AddDateColumn(day);
        } else if (view == 3) {
            KDKPtr<KSADateData> selected = GetSelectedDate();
            if (day != nullptr && selected.IsValid() && SameDay(day->GetDate(), selected->GetDate()))
                FillColumnCells(m_averageColumn);
            if (sessionColumn != GRID_NO_ID) FillColumnCells(sessionColumn);
        } else if (view == 4 && IsSelectedSession(session)) {
            FillColumnCells(m_averageColumn);
            if (code == KVM_SESSION_QUESTION_CREATED && question != nullptr) {
                KDKString title;
                title.Format(u"Q%d", static_cast<int>(m_questionColumns.byId.size()) + 1);
                AddQuestionColumn(question, title.GetBuffer(), m_grid->GetColumnCount());
            } else if (code == KVM_SESSION_QUESTION_DELETED && question != nullptr) {
                RemoveQuestionColumn(question);
            }
        }
    }
    if (IsSelectedSession(session) && PanelVisible(m_sessionPanel.Get())) ShowSessionPanel(session);
}

void KSAGradebookWindow::OnQuestionEvent(uint32_t code, KVMSession* session, KVMQuestion* question, KVMStudent* student)
{
    const int view = GetView();
    const uint16_t column = m_questionColumns.Find(question->GetId());
    auto refreshPanel = [&] {
        if (m_session.IsValid() && m_session->GetId() == session->GetId() && PanelVisible(m_questionPanel.Get()))
            ShowQuestionPanel(question);
    };
    switch (code) {
    case KVM_QUESTION_TYPE:
    case KVM_QUESTION_ANSWERS:
        if (view == 4 && column != GRID_NO_ID && m_grid.IsValid()) {
            const bool selected = m_grid->IsColumnSelected(column);
            const uint16_t index = m_grid->GetColumnIndex(column);
            std::u16string title;
            m_grid->GetColumnTitle(column, &title);
            RemoveQuestionColumn(question);
            AddQuestionColumn(question, title, index);
            const uint16_t again = m_questionColumns.Find(question->GetId());
            if (selected && again != GRID_NO_ID) m_grid->SelectColumn(again, true);
        }
        refreshPanel();
        return;
    case KVM_QUESTION_TEXT:
    case KVM_QUESTION_IMAGE:
        refreshPanel();
        return;
    case KVM_QUESTION_RESPONSE:
        OnSessionEvent(KVM_SESSION_SCORE, session, student, nullptr);
        if (view == 4 && IsSelectedSession(session) && column != GRID_NO_ID && m_grid.IsValid()) {
            UpdateScoreCell(student, column);
            m_grid->SetFooterText(column, FooterText(column).c_str());
            m_grid->GetWindow()->Redraw(0, nullptr);
        }
        return;
    default: {
        // Correct answer, weight, partial credit.
        KDKPtr<KVMClass> owner;
        if (!session->GetClass(&owner) || !owner.IsValid()) {
            refreshPanel();
            return;
        }
        if (view == 1) {
            UpdateClassScoreCell(owner.Get());
        } else if (IsSelectedClass(owner.Get())) {
            if (view == 2 || view == 3) {
                OnSessionEvent(KVM_SESSION_WEIGHT, session, nullptr, nullptr);
            } else if (IsSelectedSession(session)) {
                FillColumnCells(m_averageColumn);
                if (code == KVM_QUESTION_CORRECT_ANSWER && column != GRID_NO_ID && m_grid.IsValid()) {
                    m_grid->SetFooterText(column, FooterText(column).c_str());
                    m_grid->GetWindow()->Redraw(0, nullptr);
                }
            }
        }
        refreshPanel();
        return;
    }
    }
}
