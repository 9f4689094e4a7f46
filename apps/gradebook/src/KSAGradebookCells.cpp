// What each cell of the four views shows: scores, averages, answers and attendance read from the
// vote model, and the class summary in the footer row.
#include "KSAGradebookFormats.h"
#include "KSAGradebookWindow.h"
#include "kdk/KDKString.h"
#include "kos/KOSString.h"

namespace {

constexpr char16_t kNoValue[] = u"--";

struct Sum {
    float earned = 0, possible = 0;
    bool any = false;
};

Sum SumStudentScores(const std::vector<KDKPtr<KVMSession>>& sessions, KVMStudent* student)
{
    Sum sum;
    for (const auto& session : sessions) {
        float earned = 0, possible = 0;
        int32_t time = 0;
        if (session->GetScore(student, &earned, &possible, &time, nullptr)) {
            sum.earned += earned;
            sum.possible += possible;
            sum.any = true;
        }
    }
    return sum;
}

Sum SumClassResults(const std::vector<KDKPtr<KVMSession>>& sessions)
{
    Sum sum;
    for (const auto& session : sessions) {
        float earned = 0, possible = 0;
        if (session->GetAverageScore(&earned, &possible)) {
            sum.earned += earned;
            sum.possible += possible;
            sum.any = true;
        }
    }
    return sum;
}

std::u16string OfPossible(const Sum& sum)
{
    return sum.any ? FormatScoreOfPossible(sum.earned, sum.possible) : std::u16string(kNoValue);
}

} // namespace

std::vector<KDKPtr<KVMSession>> KSAGradebookWindow::DaySessions(KSADateData* day) const
{
    std::vector<KDKPtr<KVMSession>> out;
    KDKPtr<KOSList> list;
    if (day == nullptr || !day->GetSessions(&list) || !list.IsValid()) return out;
    KDKPtr<KOSEnumeration> items;
    if (!list->GetEnumeration(&items) || !items.IsValid()) return out;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (items->GetNextElement(&item) && item != nullptr) out.emplace_back(static_cast<KVMSession*>(item));
    }
    return out;
}

KSADateData* KSAGradebookWindow::DayOfSession(KVMSession* session) const
{
    KOS_DATETIME date{};
    if (session == nullptr || !session->GetDate(&date)) return nullptr;
    return FindDate(date.year, date.month, date.day);
}

std::u16string KSAGradebookWindow::AttendanceCellText(KVMStudent* student)
{
    int32_t value = 0;
    if (student == nullptr || !m_class.IsValid() || !m_date.IsValid() ||
        !student->GetAttendance(m_date->GetDate(), m_class.Get(), &value))
        return kNoValue;
    return AttendanceText(value);
}

void KSAGradebookWindow::WriteAttendanceCell(KVMStudent* student)
{
    const uint16_t row = student != nullptr ? m_studentRows.Find(student->GetId()) : GRID_NO_ID;
    if (row == GRID_NO_ID || !m_grid.IsValid()) return;
    m_grid->SetCellText(row, m_attendanceColumn, AttendanceCellText(student).c_str());
}

std::u16string KSAGradebookWindow::CellText(KVMStudent* student, uint16_t column)
{
    const int view = GetView();
    if (column == m_averageColumn) {
        if (view == 2) {
            if (const auto read = m_studentRowTexts.find(student->GetId()); read != m_studentRowTexts.end())
                return read->second.total;
            float earned = 0, possible = 0;
            return m_class->GetStudentTotalScore(student, &earned, &possible)
                       ? FormatScoreOfPossible(earned, possible)
                       : std::u16string(kNoValue);
        }
        if (view == 3) return OfPossible(SumStudentScores(DaySessions(m_date.Get()), student));
        if (view == 4) {
            float earned = 0, possible = 0;
            int32_t time = 0;
            return m_session->GetScore(student, &earned, &possible, &time, nullptr)
                       ? FormatScoreOfPossible(earned, possible)
                       : std::u16string(kNoValue);
        }
        return kNoValue;
    }
    if (KSADateData* day = m_dateColumns.Get(column)) {
        const Sum sum = SumStudentScores(DaySessions(day), student);
        return sum.any ? FormatScore(sum.earned) : std::u16string(kNoValue);
    }
    if (KVMSession* session = m_sessionColumns.Get(column)) {
        float earned = 0, possible = 0;
        int32_t time = 0;
        return session->GetScore(student, &earned, &possible, &time, nullptr) ? FormatScore(earned)
                                                                                : std::u16string(kNoValue);
    }
    if (KVMQuestion* question = m_questionColumns.Get(column)) {
        int32_t bits = 0, time = 0;
        return question->GetResponse(student, &bits, &time) ? ResponseLetters(question->GetType(), bits)
                                                             : std::u16string(kNoValue);
    }
    return kNoValue;
}

std::u16string KSAGradebookWindow::FooterText(uint16_t column)
{
    const int view = GetView();
    if (column == m_averageColumn) {
        float earned = 0, possible = 0;
        if (view == 2)
            return m_class->GetTotalAverageScore(&earned, &possible) ? FormatScoreOfPossible(earned, possible)
                                                                      : std::u16string(kNoValue);
        if (view == 3) return OfPossible(SumClassResults(DaySessions(m_date.Get())));
        if (view == 4)
            return m_session->GetAverageScore(&earned, &possible) ? FormatScoreOfPossible(earned, possible)
                                                                   : std::u16string(kNoValue);
        return kNoValue;
    }
    if (KSADateData* day = m_dateColumns.Get(column)) {
        const Sum sum = SumClassResults(DaySessions(day));
        return sum.any ? FormatPair(sum.earned, sum.possible) : std::u16string(kNoValue);
    }
    if (KVMSession* session = m_sessionColumns.Get(column)) {
        float earned = 0, possible = 0;
        return session->GetAverageScore(&earned, &possible) ? FormatPair(earned, possible) : std::u16string(kNoValue);
    }
    if (KVMQuestion* question = m_questionColumns.Get(column)) {
        int32_t correct = 0;
        if (!question->GetCorrectAnswer(&correct)) return kNoValue;
        int right = 0, present = 0;
        bool anyResponse = false;
        for (const auto& [row, student] : m_studentRows.byId) {
            int32_t bits = 0, time = 0;
            if (question->GetResponse(student.Get(), &bits, &time)) {
                anyResponse = true;
                if ((bits & correct) != 0) ++right;
            }
            int32_t attendance = 0;
            if (m_date.IsValid() && student->GetAttendance(m_date->GetDate(), m_class.Get(), &attendance) &&
                (attendance == KVM_ATTENDANCE_PRESENT || attendance == KVM_ATTENDANCE_TARDY))
                ++present;
        }
        if (!anyResponse) return kNoValue;
        KDKString text;
        text.Format(u"%d/%d", right, present);
        return text.GetBuffer();
    }
    return {};
}

void KSAGradebookWindow::UpdateClassScoreCell(KVMClass* owner)
{
    if (owner == nullptr || !m_grid.IsValid()) return;
    const uint16_t row = m_classRows.Find(owner->GetId());
    if (row == GRID_NO_ID) return;
    float earned = 0, possible = 0;
    bool scored = false;
    if (const auto read = m_classFigures.find(owner->GetId()); read != m_classFigures.end()) {
        scored = read->second.scored;
        earned = read->second.earned;
        possible = read->second.possible;
    } else {
        scored = owner->GetTotalAverageScore(&earned, &possible);
    }
    const std::u16string text = scored ? FormatScoreOfPossible(earned, possible) : std::u16string(kNoValue);
    m_grid->SetCellText(row, m_classScoreColumn, text.c_str());
    m_grid->GetWindow()->Redraw(0, nullptr);
}

void KSAGradebookWindow::UpdateScoreCell(KVMStudent* student, uint16_t column)
{
    if (student == nullptr || !m_grid.IsValid() || !m_class.IsValid()) return;
    const uint16_t row = m_studentRows.Find(student->GetId());
    if (row == GRID_NO_ID || m_grid->GetColumnIndex(column) == GRID_NO_ID) return;
    m_grid->SetCellText(row, column, CellText(student, column).c_str());
    m_grid->GetWindow()->Redraw(0, nullptr);
}

std::u16string KSAGradebookWindow::TotalScoreText(KVMClass* owner, KVMStudent* student)
{
    float earned = 0, possible = 0;
    return owner->GetStudentTotalScore(student, &earned, &possible) ? FormatScoreOfPossible(earned, possible)
                                                                    : std::u16string(kNoValue);
}

void KSAGradebookWindow::FillColumnCells(uint16_t column)
{
    if (!m_grid.IsValid() || !m_class.IsValid() || column == GRID_NO_ID) return;
    for (const auto& [row, student] : m_studentRows.byId)
        m_grid->SetCellText(row, column, CellText(student.Get(), column).c_str());
    m_grid->SetFooterText(column, FooterText(column).c_str());
    m_grid->GetWindow()->Redraw(0, nullptr);
}

void KSAGradebookWindow::UpdateSummaryRow()
{
    if (!m_grid.IsValid() || !m_class.IsValid()) return;
    for (const auto& entry : m_dateColumns.byId) m_grid->SetFooterText(entry.first, FooterText(entry.first).c_str());
    for (const auto& entry : m_sessionColumns.byId) m_grid->SetFooterText(entry.first, FooterText(entry.first).c_str());
    for (const auto& entry : m_questionColumns.byId)
        m_grid->SetFooterText(entry.first, FooterText(entry.first).c_str());
    m_grid->SetFooterText(m_averageColumn, FooterText(m_averageColumn).c_str());
    m_grid->GetWindow()->Redraw(0, nullptr);
}

void KSAGradebookWindow::WriteNewStudentRow(uint16_t row)
{
    if (!m_grid.IsValid()) return;
    const int view = GetView();
    m_grid->SetCellText(row, m_averageColumn, kNoValue);
    if (view == 3 || view == 4) m_grid->SetCellText(row, m_attendanceColumn, kNoValue);
    for (const auto& entry : m_dateColumns.byId) m_grid->SetCellText(row, entry.first, kNoValue);
    for (const auto& entry : m_sessionColumns.byId) m_grid->SetCellText(row, entry.first, kNoValue);
    for (const auto& entry : m_questionColumns.byId) m_grid->SetCellText(row, entry.first, kNoValue);
}
