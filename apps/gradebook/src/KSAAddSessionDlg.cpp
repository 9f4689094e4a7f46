#include "KSAAddSessionDlg.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "KSAGradebookDialog.h"
#include "KSAGradebookFormats.h"
#include "KSAGradebookRoutines.h"
#include "kdk/KDKModule.h"
#include "kws/KWSLayoutWindow.h"
#include "kws/KWSWindowSystem.h"

namespace {

struct SessionType {
    int32_t code;
    const char16_t* text;
};

constexpr SessionType kTypes[] = {{KSAAddSessionDlg::kTest, u"STR_SESSION_TYPE_TEST"},
                                  {KSAAddSessionDlg::kHomework, u"STR_SESSION_TYPE_HOMEWORK"},
                                  {KSAAddSessionDlg::kOther, u"STR_SESSION_TYPE_MISC"}};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

KOS_DATETIME Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    KOS_DATETIME today{};
    today.year = static_cast<uint16_t>(local.tm_year + 1900);
    today.month = static_cast<uint16_t>(local.tm_mon + 1);
    today.day = static_cast<uint16_t>(local.tm_mday);
    return today;
}

} // namespace

KSAAddSessionDlg::KSAAddSessionDlg(const char16_t* caption, const char16_t* className, KOS_DATETIME date_, float points_,
                                   bool pointsFixed)
    : points(points_), date(date_), dateOrder(KSAText(u"STR_DATE_ORDER_FORMAT")),
      m_caption(caption != nullptr ? caption : u""), m_className(className != nullptr ? className : u""),
      m_pointsFixed(pointsFixed)
{
    m_adding = m_caption != KSAText(u"STR_EDIT_SESSION").GetBuffer();
}

KSAAddSessionDlg::~KSAAddSessionDlg() { FreeItems(); }

size_t KSAAddSessionDlg::GetItemCount() const
{
    return m_typeItems.size() + m_monthItems.size() + m_dayItems.size() + m_yearItems.size();
}

uint32_t KSAAddSessionDlg::DoModal(KWSWindow* parent)
{
    m_startName = name;
    const uint32_t result = KSARunGradebookDialog(u"LAYOUT_ADD_SESSION_DIALOG", KSA_GRADEBOOK_DIALOG_STYLE, m_window,
                                                  m_listener.Get(), parent);
    FreeItems();
    m_nameEdit.Release();
    m_pointsEdit.Release();
    m_buttons.Release();
    m_typeList.Release();
    m_monthList.Release();
    m_dayList.Release();
    m_yearList.Release();
    return result;
}

void KSAAddSessionDlg::FreeItems()
{
    const std::pair<KWSListWindow*, ItemMap*> lists[] = {{m_typeList.Get(), &m_typeItems},
                                                         {m_monthList.Get(), &m_monthItems},
                                                         {m_dayList.Get(), &m_dayItems},
                                                         {m_yearList.Get(), &m_yearItems}};
    for (const auto& [list, items] : lists) {
        if (list != nullptr) list->RemoveAllItems();
        if (KDKWindowSystem.IsValid())
            for (const auto& [item, value] : *items) KDKWindowSystem->FreeCommandID(item);
        items->clear();
    }
}

void KSAAddSessionDlg::FillList(KWSListWindow* list, ItemMap& items, int32_t value, const KDKString& text)
{
    if (list == nullptr || !KDKWindowSystem.IsValid()) return;
    const uint16_t item = KDKWindowSystem->AllocateCommandID();
    if (item == 0) return;
    list->AddItem(item, text.GetBuffer(), nullptr);
    items[item] = value;
}

void KSAAddSessionDlg::Select(KWSListWindow* list, const ItemMap& items, int32_t value)
{
    if (list == nullptr) return;
    for (const auto& [item, itemValue] : items)
        if (itemValue == value) list->SetSelectedItem(item);
}

int32_t KSAAddSessionDlg::Selected(KWSListWindow* list, const ItemMap& items, int32_t otherwise) const
{
    if (list == nullptr) return otherwise;
    const auto found = items.find(list->GetSelectedItem());
    return found != items.end() ? found->second : otherwise;
}

void KSAAddSessionDlg::ArrangeDate()
{
    KWSListWindow* order[3] = {};
    if (dateOrder == u"DMY") {
        order[0] = m_dayList.Get(), order[1] = m_monthList.Get(), order[2] = m_yearList.Get();
    } else if (dateOrder == u"YMD") {
        order[0] = m_yearList.Get(), order[1] = m_monthList.Get(), order[2] = m_dayList.Get();
    } else {
        return;
    }
    KDKPtr<KWSWindow> label = KSADialogElement<KWSWindow>(m_window, u"TEXT_DATE", IID_KWSWindow);
    if (!label.IsValid() || order[0] == nullptr || order[1] == nullptr || order[2] == nullptr) return;
    KWS_LAYOUT_PROPERTIES properties[3] = {};
    for (int i = 0; i < 3; ++i) m_window->GetObjectProperties(order[i], &properties[i]);
    for (int i = 0; i < 3; ++i) m_window->RemoveWindow(order[i]);
    KWSWindow* behind = label.Get();
    for (int i = 0; i < 3; ++i) {
        m_window->AddWindow(order[i], behind, KWS_POSITION_AFTER, &properties[i]);
        behind = order[i];
    }
}

void KSAAddSessionDlg::OnInitDialog(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID()) return;
    m_checking = true;
    m_buttons.Find(m_window);
    m_nameEdit = KSADialogElement<KWSEditWindow>(m_window, u"EDIT_SESSION_NAME", IID_KWSEditWindow);
    m_pointsEdit = KSADialogElement<KWSEditWindow>(m_window, u"EDIT_POINTS", IID_KWSEditWindow);
    m_typeList = KSADialogElement<KWSListWindow>(m_window, u"DROP_DOWN_TYPE", IID_KWSListWindow);
    m_monthList = KSADialogElement<KWSListWindow>(m_window, u"DROP_DOWN_DATE_MONTH", IID_KWSListWindow);
    m_dayList = KSADialogElement<KWSListWindow>(m_window, u"DROP_DOWN_DATE_DAY", IID_KWSListWindow);
    m_yearList = KSADialogElement<KWSListWindow>(m_window, u"DROP_DOWN_DATE_YEAR", IID_KWSListWindow);
    ArrangeDate();
    if (m_pointsEdit.IsValid()) {
        m_pointsEdit->SetTextLimit(6);
        m_pointsEdit->SetReadOnly(m_pointsFixed);
    }
    if (m_nameEdit.IsValid()) m_nameEdit->SetTextLimit(250);
    for (const SessionType& t : kTypes) FillList(m_typeList.Get(), m_typeItems, t.code, KSAText(t.text));
    for (int month = 1; month <= 12; ++month) FillList(m_monthList.Get(), m_monthItems, month, KDKString(month));
    for (int day = 1; day <= 31; ++day) FillList(m_dayList.Get(), m_dayItems, day, KDKString(day));
    const KOS_DATETIME today = Today();
    for (int year = today.year; year > today.year - kYears; --year)
        FillList(m_yearList.Get(), m_yearItems, year, KDKString(year));

    m_window->SetText(m_caption.GetBuffer());
    Select(m_typeList.Get(), m_typeItems, type);
    KDKString shownName = name;
    if (name.IsEmpty())
        for (const SessionType& t : kTypes)
            if (t.code == type) shownName = KSAText(t.text);
    if (m_nameEdit.IsValid()) m_nameEdit->SetWindowText(shownName.GetBuffer());
    if (m_pointsFixed || !m_adding) FormatTwoDecimals(points, m_acceptedPoints);
    else m_acceptedPoints = u"";
    if (m_pointsEdit.IsValid()) m_pointsEdit->SetWindowText(m_acceptedPoints.GetBuffer());
    m_shownPoints = m_acceptedPoints;
    const KOS_DATETIME shown = date.year != 0 || date.month != 0 ? date : today;
    Select(m_monthList.Get(), m_monthItems, shown.month);
    Select(m_dayList.Get(), m_dayItems, shown.day);
    Select(m_yearList.Get(), m_yearItems, shown.year);
    if (!m_adding) {
        m_buttons.ShowOkText();
        for (KWSListWindow* list : {m_monthList.Get(), m_dayList.Get(), m_yearList.Get()})
            if (list != nullptr) list->SetEnabled(false);
    }
    m_window->SetDefaultButton(m_buttons.okCommand);
    if (m_nameEdit.IsValid()) {
        m_nameEdit->SetFocus();
        m_nameEdit->SetSelection(0, -1);
    }
    m_checking = false;
    CheckInput();
    m_window->UpdateLayout(true);
}

void KSAAddSessionDlg::ProposeName()
{
    if (!m_adding || !m_typeList.IsValid() || !m_nameEdit.IsValid()) return;
    const int32_t code = Selected(m_typeList.Get(), m_typeItems, type);
    KDKString text;
    for (const SessionType& t : kTypes)
        if (t.code == code) text = KSAText(t.text);
    const auto year = static_cast<uint16_t>(Selected(m_yearList.Get(), m_yearItems, 0));
    const auto month = static_cast<uint16_t>(Selected(m_monthList.Get(), m_monthItems, 0));
    const auto day = static_cast<uint16_t>(Selected(m_dayList.Get(), m_dayItems, 0));
    const KDKString format = KSAText(u"STR_SESSION_NAME_FORMAT");
    KDKString candidate = text;
    for (int counter = 2; SessionExistsOnDay(m_className.GetBuffer(), candidate.GetBuffer(), year, month, day) &&
                          counter < 100000;
         ++counter) {
        const KDKString number(counter);
        candidate.Format(format.GetBuffer(), text.GetBuffer(), number.GetBuffer());
    }
    m_nameEdit->SetWindowText(candidate.GetBuffer());
}

void KSAAddSessionDlg::OnSelectionChanged(KWSWindow* window)
{
    if (window == nullptr || m_checking || !m_typeList.IsValid() || window->GetID() != m_typeList->GetID()) return;
    ProposeName();
}

void KSAAddSessionDlg::OnEditTextChanged(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || m_checking) return;
    CheckInput();
}

void KSAAddSessionDlg::CheckInput()
{
    bool ok = !IsBlankText(KSAWindowText(m_nameEdit.Get()));
    if (m_pointsEdit.IsValid()) {
        const KDKString text = KSAWindowText(m_pointsEdit.Get());
        if (IsDecimalText(text.GetBuffer())) {
            m_acceptedPoints = text;
        } else {
            m_checking = true;
            m_pointsEdit->SetWindowText(m_acceptedPoints.GetBuffer());
            const int32_t end = static_cast<int32_t>(m_acceptedPoints.GetLength());
            m_pointsEdit->SetSelection(end, end);
            m_checking = false;
        }
        if (m_acceptedPoints.IsEmpty() || m_acceptedPoints == u".") ok = false;
    }
    if (m_buttons.ok.IsValid()) m_buttons.ok->SetEnabled(ok);
}

void KSAAddSessionDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_window == nullptr) return;
    if (m_buttons.IsCancel(command)) {
        m_window->EndModal(2);
    } else if (command == m_buttons.okCommand) {
        OnOK();
    } else if (command == m_buttons.helpCommand) {
        KSAShowRecordHelp(!m_adding, m_caption, u"STR_ADD_SESSION",
                          u"kavraVote/Using the Gradebook/Modifying the Gradebook/Editing Activities.htm",
                          u"kavraVote/Using the Gradebook/Entering Hand-Graded Results.htm");
    }
}

void KSAAddSessionDlg::OnOK()
{
    const KDKString text = KSAWindowText(m_nameEdit.Get());
    const int32_t year = Selected(m_yearList.Get(), m_yearItems, 0);
    const int32_t month = Selected(m_monthList.Get(), m_monthItems, 0);
    const int32_t day = Selected(m_dayList.Get(), m_dayItems, 0);
    // A day the calendar does not have, or a date without a year, is never stored. An edited
    // session keeps its day: the date cannot be changed then.
    if (m_adding && (year == 0 || month == 0 || day == 0 || day > DaysInMonth(year, month))) {
        KSAGradebookMessage(m_window, u"STR_ERROR_INVALID_DATE", KSA_BOX_ERROR_OK);
        return;
    }
    const bool keepsName = !m_adding && text == m_startName.GetBuffer();
    const KOS_DATETIME checkedDay = m_adding ? KOS_DATETIME{static_cast<uint16_t>(year), static_cast<uint16_t>(month), 0,
                                                      static_cast<uint16_t>(day), 0, 0, 0, 0}
                                       : date;
    if (!keepsName && SessionExistsOnDay(m_className.GetBuffer(), text.GetBuffer(), checkedDay.year, checkedDay.month, checkedDay.day)) {
        KSAGradebookMessage(m_window, u"STR_ERROR_SESSION_EXISTS", KSA_BOX_ERROR_OK);
        return;
    }
    name = text;
    type = Selected(m_typeList.Get(), m_typeItems, type);
    if (!m_pointsFixed) {
        // Points shown rounded to two places and left as they were keep their exact value: OK
        // after other changes must not turn 7.125 into 7.13. Typed points are read.
        const KDKString pointsText = KSAWindowText(m_pointsEdit.Get());
        const bool typed = m_adding || pointsText != m_shownPoints.GetBuffer();
        if ((!typed || ReadFloat(pointsText.GetBuffer(), &points)) && points > -0.000001f && points < 0.000001f) {
            KSAGradebookMessage(m_window, u"STR_WARNING_POINTS_IS_ZERO", KSA_BOX_ERROR_OK);
            return;
        }
    }
    if (m_adding) {
        date = KOS_DATETIME{};
        date.year = static_cast<uint16_t>(year);
        date.month = static_cast<uint16_t>(month);
        date.day = static_cast<uint16_t>(day);
    }
    m_window->EndModal(name.IsEmpty() ? 2 : 1);
}
