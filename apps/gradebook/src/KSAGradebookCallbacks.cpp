// The grid's callbacks: double-clicks open views, selections show panels, edited cells are
// written into the vote model, the context menu keeps what applies and columns sort.
#include <algorithm>

#include "KSAGradebookDialog.h"
#include "KSAGradebookFormats.h"
#include "KSAGradebookWindow.h"
#include "kdk/KDKModule.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowTable.h"

namespace {

bool IsGrid(KSAGridWindow* grid, KWSWindow* window)
{
    return grid != nullptr && window != nullptr && grid->GetWindow() != nullptr &&
           grid->GetWindow()->GetID() == window->GetID();
}

std::u16string Text(KOSString* text)
{
    return text != nullptr && text->GetBuffer() != nullptr ? std::u16string(text->GetBuffer()) : std::u16string();
}

bool Blank(const std::u16string& text) { return std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' '; }); }

} // namespace

void KSAGradebookWindow::OnColumnHeaderDoubleClick(KWSWindow* window, uint16_t column)
{
    if (!IsGrid(m_grid.Get(), window) || !m_class.IsValid()) return;
    const int view = GetView();
    if (view == 2) {
        KSADateData* day = m_dateColumns.Get(column);
        if (day != nullptr && m_dateItems.Find(KSADayKey(day->GetDate())) != GRID_NO_ID) {
            KDKPtr<KSADateData> keep = day;
            SetNavigation(m_class.Get(), keep.Get(), nullptr, true, true);
        }
    } else if (view == 3) {
        KVMSession* session = m_sessionColumns.Get(column);
        if (session != nullptr && m_sessionItems.Find(session->GetId()) != GRID_NO_ID) {
            KDKPtr<KVMSession> keep = session;
            SetNavigation(m_class.Get(), m_date.Get(), keep.Get(), true, true);
        }
    }
}

void KSAGradebookWindow::OnRowHeaderDoubleClick(KWSWindow* window, uint16_t row)
{
    if (!IsGrid(m_grid.Get(), window) || GetView() != 1) return;
    m_rememberedRow = GRID_NO_ID;
    KDKPtr<KVMClass> owner = m_classRows.Get(row);
    if (owner.IsValid() && m_classItems.Find(owner->GetId()) != GRID_NO_ID)
        SetNavigation(owner.Get(), nullptr, nullptr, true, false);
}

void KSAGradebookWindow::OnColumnSelected(KWSWindow* window, uint16_t column)
{
    if (!IsGrid(m_grid.Get(), window)) return;
    m_rememberedRow = GRID_NO_ID;
    if (m_grid->GetSelectedColumnCount() == 1) {
        const uint16_t selected = m_grid->GetSelectedColumn();
        const int view = GetView();
        if (view == 2) {
            if (KSADateData* day = m_dateColumns.Get(selected)) ShowDayPanel(day);
        } else if (view == 3) {
            if (KVMSession* session = m_sessionColumns.Get(selected)) ShowSessionPanel(session);
        } else if (view == 4) {
            if (KVMQuestion* question = m_questionColumns.Get(selected)) ShowQuestionPanel(question);
        }
    }
    (void)column;
    UpdateCommands();
}

void KSAGradebookWindow::OnRowSelected(KWSWindow* window, uint16_t row)
{
    if (!IsGrid(m_grid.Get(), window)) return;
    m_rememberedRow = row;
    if (GetView() == 1) {
        if (KVMClass* owner = m_classRows.Get(row)) ShowClassPanel(owner);
    } else if (m_studentRows.Get(row) != nullptr) {
        ShowStudentPanel(row);
    }
    UpdateCommands();
}

void KSAGradebookWindow::OnSelectionCleared(KWSWindow* window)
{
    if (!IsGrid(m_grid.Get(), window)) return;
    m_rememberedRow = GRID_NO_ID;
    const int view = GetView();
    if (view == 2 || view == 3) {
        ShowClassPanel(m_class.Get());
    } else if (view == 4) {
        ShowSessionPanel(m_sessionItems.Get(m_sessionList.IsValid() ? m_sessionList->GetSelectedItem() : GRID_NO_ID));
    } else if (m_infoDock.IsValid() && m_infoDock->IsVisible()) {
        m_infoDock->SetVisible(false);
        m_grid->GetWindow()->Redraw(0, nullptr);
    }
    UpdateCommands();
}

void KSAGradebookWindow::OnCellClicked(KWSWindow*, uint16_t, uint16_t) {}

bool KSAGradebookWindow::GetCellEditText(KWSWindow* window, uint16_t row, uint16_t column, std::u16string* text)
{
    if (!IsGrid(m_grid.Get(), window) || column != m_averageColumn || text == nullptr) return false;
    std::u16string cell;
    if (!m_grid->GetCellText(row, column, &cell)) return false;
    const size_t slash = cell.find(u'/');
    // A cell without a score ("--") edits as an empty text.
    if (slash == std::u16string::npos) {
        *text = u"";
        return true;
    }
    *text = cell.substr(0, slash);
    return !text->empty();
}

void KSAGradebookWindow::OnCellEdited(KWSWindow* window, uint16_t row, uint16_t column, std::u16string text)
{
    if (!IsGrid(m_grid.Get(), window)) return;
    if (column == m_classNameColumn) {
        KVMClass* owner = m_classRows.Get(row);
        if (owner != nullptr && !Blank(text)) owner->SetName(text.c_str());
        return;
    }
    if (column == m_firstNameColumn || column == m_lastNameColumn) {
        KDKPtr<KVMStudent> student = m_studentRows.Get(row);
        if (!student.IsValid() || !m_class.IsValid()) return;
        KDKPtr<KOSString> firstName, lastName, className;
        student->GetFirstName(&firstName);
        student->GetLastName(&lastName);
        m_class->GetName(&className);
        const std::u16string value = Blank(text) ? std::u16string() : text;
        const bool first = column == m_firstNameColumn;
        const std::u16string other = first ? Text(lastName.Get()) : Text(firstName.Get());
        if (value.empty() && other.empty()) return;
        const std::u16string newFirst = first ? value : Text(firstName.Get());
        const std::u16string newLast = first ? Text(lastName.Get()) : value;
        if (StudentExists(Text(className.Get()).c_str(), newFirst.c_str(), newLast.c_str()) &&
            KSAGradebookMessage(m_frame.Get(), u"STR_WARNING_STUDENT_EXISTS", KSA_BOX_WARNING_YES_NO) == KSA_ANSWER_NO)
            return;
        if (first) student->SetFirstName(value.c_str());
        else student->SetLastName(value.c_str());
        return;
    }
    if (column == m_attendanceColumn) {
        KVMStudent* student = m_studentRows.Get(row);
        KDKPtr<KVMClass> owner = GetSelectedClass();
        const auto it = m_attendanceValues.find(text);
        if (student != nullptr && owner.IsValid() && m_date.IsValid() && it != m_attendanceValues.end())
            student->SetAttendance(m_date->GetDate(), owner.Get(), it->second);
        return;
    }
    if (column == m_averageColumn) {
        float points = 0;
        KVMStudent* student = m_studentRows.Get(row);
        KVMSession* session =
            m_sessionItems.Get(m_sessionList.IsValid() ? m_sessionList->GetSelectedItem() : GRID_NO_ID);
        if (student != nullptr && session != nullptr && ParsePoints(text, &points)) session->SetScore(student, points);
        return;
    }
    KVMStudent* student = m_studentRows.Get(row);
    if (student == nullptr) return;
    const int view = GetView();
    if (view == 3) {
        float points = 0;
        KVMSession* session = m_sessionColumns.Get(column);
        if (session != nullptr && ParsePoints(text, &points)) session->SetScore(student, points);
    } else if (view == 4) {
        if (KVMQuestion* question = m_questionColumns.Get(column)) question->SetResponse(student, LettersToBits(text), 0);
    }
}

void KSAGradebookWindow::OnCellEditStateChanged(KWSWindow* window, bool open, uint16_t row, uint16_t column)
{
    if (!IsGrid(m_grid.Get(), window)) return;
    const int view = GetView();
    if (open) {
        m_openEdit.Release();
        m_openDropDown.Release();
        if (KSACellEditWindow* editor = m_grid->GetCellEditor()) {
            if (editor->GetEditBox() != nullptr && editor->GetEditBox()->IsVisible()) m_openEdit = editor->GetEditBox();
            else if (editor->GetDropDown() != nullptr && editor->GetDropDown()->IsVisible())
                m_openDropDown = editor->GetDropDown();
        }
        const bool nameColumn = column == m_classNameColumn || column == m_lastNameColumn || column == m_firstNameColumn;
        m_rememberedRow = nameColumn ? row : GRID_NO_ID;
        if (view == 1) {
            if (KVMClass* owner = m_classRows.Get(row)) ShowClassPanel(owner);
        } else if (KVMSession* session = m_sessionColumns.Get(column)) {
            ShowSessionPanel(session);
        } else if (KVMQuestion* question = m_questionColumns.Get(column)) {
            ShowQuestionPanel(question);
        } else if (column == m_firstNameColumn || column == m_lastNameColumn) {
            ShowStudentPanel(row);
        } else if (column == m_averageColumn) {
            ShowSessionPanel(m_sessionItems.Get(m_sessionList.IsValid() ? m_sessionList->GetSelectedItem() : GRID_NO_ID));
        } else if (column == m_attendanceColumn && m_date.IsValid()) {
            ShowDateColumnPanel(m_class.Get(), m_date.Get());
        }
    } else {
        m_openEdit.Release();
        m_openDropDown.Release();
        if (row != GRID_NO_ID && column != GRID_NO_ID && m_grid->GetRowIndex(row) != GRID_NO_ID &&
            m_grid->GetColumnIndex(column) != GRID_NO_ID) {
            if (view == 1 || column == m_lastNameColumn || column == m_firstNameColumn) m_grid->SelectRow(row, true);
            else m_grid->SelectColumn(column, true);
        }
    }
    UpdateCommands();
}

std::vector<uint32_t> KSAGradebookWindow::GridMenuEntries(bool onCell, uint16_t row, uint16_t column)
{
    // The menu's entries by code; 0 stands for the separator after add session.
    std::vector<uint32_t> entries = {KSA_COMMAND_ADD_CLASS, KSA_COMMAND_ADD_STUDENT, KSA_COMMAND_ADD_SESSION, 0,
                                     KSA_COMMAND_COPY,      KSA_COMMAND_PASTE,       KSA_COMMAND_DELETE};
    auto remove = [&](std::initializer_list<uint32_t> codes) {
        for (uint32_t code : codes) entries.erase(std::remove(entries.begin(), entries.end(), code), entries.end());
    };
    const int view = GetView();
    const bool dataRow = row != GRID_NO_ID && row != GRID_HEADER_ID && row != GRID_FOOTER_ROW_ID;
    const bool viewColumn = column != GRID_NO_ID && column != GRID_HEADER_ID;
    if (!onCell) {
        if (view == 1) remove({KSA_COMMAND_ADD_STUDENT, KSA_COMMAND_ADD_SESSION, 0, KSA_COMMAND_COPY, KSA_COMMAND_PASTE,
                               KSA_COMMAND_DELETE});
        else remove({KSA_COMMAND_ADD_CLASS, KSA_COMMAND_ADD_SESSION, KSA_COMMAND_COPY, KSA_COMMAND_DELETE});
    } else if (dataRow && column == GRID_HEADER_ID) {
        if (view != 1 && GetSelectedStudent().IsValid())
            remove({KSA_COMMAND_ADD_CLASS, KSA_COMMAND_ADD_STUDENT, KSA_COMMAND_ADD_SESSION, 0});
        else if (view == 1 && GetSelectedClass().IsValid())
            remove({KSA_COMMAND_ADD_CLASS, KSA_COMMAND_ADD_SESSION, KSA_COMMAND_COPY});
    } else if (row == GRID_HEADER_ID && viewColumn) {
        if (view == 2) remove({KSA_COMMAND_ADD_CLASS, KSA_COMMAND_ADD_STUDENT, KSA_COMMAND_COPY, KSA_COMMAND_PASTE});
        else if (view == 3)
            remove({KSA_COMMAND_ADD_CLASS, KSA_COMMAND_ADD_STUDENT, 0, KSA_COMMAND_COPY, KSA_COMMAND_PASTE});
        else if (view == 4)
            remove({KSA_COMMAND_ADD_CLASS, KSA_COMMAND_ADD_STUDENT, KSA_COMMAND_ADD_SESSION, 0, KSA_COMMAND_COPY,
                    KSA_COMMAND_PASTE});
    } else {
        entries.clear();
    }
    return entries;
}

void KSAGradebookWindow::OnContextMenu(KWSWindow* window, bool onCell, uint16_t row, uint16_t column, float x, float y)
{
    if (!IsGrid(m_grid.Get(), window) || !KDKWindowTable.IsValid()) return;
    m_menuColumn = column;
    const std::vector<uint32_t> keep = GridMenuEntries(onCell, row, column);
    if (keep.empty()) return;
    KDKPtr<KWSMenuWindow> menu;
    if (!KDKWindowTable->CreateMenuWindow(u"MENU_GRID", 0x10001000, m_frame.Get(), &menu) || !menu.IsValid()) return;
    menu->SetItemEnabled(CommandId(KSA_COMMAND_PASTE), CanPaste());
    const uint16_t addSession = CommandId(KSA_COMMAND_ADD_SESSION);
    uint16_t separator = KWS_NO_COMMAND_ID;
    for (uint16_t i = 0; i + 1 < menu->GetChildCount(KWS_TREE_ROOT); ++i)
        if (menu->GetChildItem(KWS_TREE_ROOT, i) == addSession) separator = menu->GetChildItem(KWS_TREE_ROOT, i + 1);
    const uint32_t all[] = {KSA_COMMAND_ADD_CLASS, KSA_COMMAND_ADD_STUDENT, KSA_COMMAND_ADD_SESSION, 0,
                            KSA_COMMAND_COPY,      KSA_COMMAND_PASTE,       KSA_COMMAND_DELETE};
    for (uint32_t code : all) {
        if (std::find(keep.begin(), keep.end(), code) != keep.end()) continue;
        const uint16_t id = code == 0 ? separator : CommandId(code);
        if (id != KWS_NO_COMMAND_ID) menu->RemoveItem(id);
    }
    if (m_listener.IsValid()) menu->AddListener(m_listener.Get());
    m_frame->ShowPopupMenu(menu.Get(), x, y);
}

int KSAGradebookWindow::CompareCells(KWSWindow* window, uint16_t column, const std::u16string* first,
                                     const std::u16string* second, bool descending)
{
    if (!IsGrid(m_grid.Get(), window)) return 0;
    const std::u16string_view a = first != nullptr ? std::u16string_view(*first) : std::u16string_view();
    const std::u16string_view b = second != nullptr ? std::u16string_view(*second) : std::u16string_view();
    const bool numeric = column == m_classScoreColumn || column == m_averageColumn ||
                         (GetView() == 2 && m_dateColumns.Get(column) != nullptr) ||
                         (GetView() == 3 && m_sessionColumns.Get(column) != nullptr);
    if (!numeric) return CompareCellText(a, b, descending);
    const float x = ParsePercent(a), y = ParsePercent(b);
    const int order = x < y ? -1 : x > y ? 1 : 0;
    return descending ? -order : order;
}
