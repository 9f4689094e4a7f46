#include "KSAAddStudentDlg.h"

#include <memory>

#include "KSAGradebookDialog.h"
#include "KSAGradebookRoutines.h"
#include "KSAGradebookWindow.h"
#include "kdk/KDKModule.h"
#include "kws/KWSWindowSystem.h"

namespace {

bool IsDigits(const KDKString& text)
{
    for (uint32_t i = 0; i < text.GetLength(); ++i)
        if (text.GetAt(i) < u'0' || text.GetAt(i) > u'9') return false;
    return true;
}

// Nine digits at most, so the value fits.
int32_t ReadNumber(const KDKString& digits)
{
    int32_t value = 0;
    for (uint32_t i = 0; i < digits.GetLength(); ++i) value = value * 10 + (digits.GetAt(i) - u'0');
    return value;
}

} // namespace

KSAAddStudentDlg::KSAAddStudentDlg(const char16_t* caption, const char16_t* className)
    : m_caption(caption != nullptr ? caption : u""), m_className(className != nullptr ? className : u"")
{
}

KSAAddStudentDlg::~KSAAddStudentDlg() { FreeUnits(); }

uint32_t KSAAddStudentDlg::DoModal(KWSWindow* parent)
{
    const uint32_t result = KSARunGradebookDialog(u"LAYOUT_ADD_STUDENT_DIALOG", KSA_GRADEBOOK_DIALOG_STYLE, m_window,
                                                  m_listener.Get(), parent);
    FreeUnits();
    for (KDKPtr<KWSEditWindow>* edit : Edits()) edit->Release();
    m_unitList.Release();
    m_buttons.Release();
    return result;
}

std::array<KDKPtr<KWSEditWindow>*, 9> KSAAddStudentDlg::Edits()
{
    using std::addressof;
    return {addressof(m_firstEdit), addressof(m_middleEdit), addressof(m_lastEdit),
            addressof(m_numberEdit), addressof(m_addressEdit), addressof(m_cityEdit),
            addressof(m_stateEdit), addressof(m_zipEdit), addressof(m_countryEdit)};
}

bool KSAAddStudentDlg::IsEditMode() const { return m_caption == KSAText(u"STR_EDIT_STUDENT").GetBuffer(); }

void KSAAddStudentDlg::FreeUnits()
{
    if (m_unitList.IsValid()) m_unitList->RemoveAllItems();
    if (KDKWindowSystem.IsValid())
        for (const auto& [item, unit] : m_itemToUnit) KDKWindowSystem->FreeCommandID(item);
    m_itemToUnit.clear();
    m_unitToItem.clear();
}

void KSAAddStudentDlg::FillUnits()
{
    if (!m_unitList.IsValid() || !KDKWindowSystem.IsValid()) return;
    auto add = [this](int32_t unit, const char16_t* text) {
        const uint16_t item = KDKWindowSystem->AllocateCommandID();
        if (item == 0) return;
        if (unit == kAutoAssign) m_unitList->InsertItem(0, item, text, nullptr);
        else m_unitList->AddItem(item, text, nullptr);
        m_itemToUnit[item] = unit;
        m_unitToItem[unit] = item;
    };
    add(kAutoAssign, KSAText(u"STR_AUTO_ASSIGN").GetBuffer());
    for (int32_t unit = 0; unit < kUnitCount; ++unit) {
        KDKString text;
        text.Format(u"%d", unit + 1);
        add(unit, text.GetBuffer());
    }
}

void KSAAddStudentDlg::OnInitDialog(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID()) return;
    m_buttons.Find(m_window);
    auto edit = [this](const char16_t* name) { return KSADialogElement<KWSEditWindow>(m_window, name, IID_KWSEditWindow); };
    m_firstEdit = edit(u"EDIT_FIRST_NAME");
    m_middleEdit = edit(u"EDIT_MIDDLE_NAME");
    m_lastEdit = edit(u"EDIT_LAST_NAME");
    m_numberEdit = edit(u"EDIT_STUDENT_NUMBER");
    m_unitList = KSADialogElement<KWSListWindow>(m_window, u"DROP_DOWN_UNIT_NUMBER", IID_KWSListWindow);
    m_addressEdit = edit(u"EDIT_ADDRESS");
    m_cityEdit = edit(u"EDIT_CITY");
    m_stateEdit = edit(u"EDIT_STATE");
    m_zipEdit = edit(u"EDIT_ZIP");
    m_countryEdit = edit(u"EDIT_COUNTRY");
    FillUnits();

    if (m_numberEdit.IsValid()) m_numberEdit->SetTextLimit(9);
    using std::addressof;
    const std::pair<KDKPtr<KWSEditWindow>*, const KDKString*> texts[] = {
        {addressof(m_firstEdit), addressof(firstName)},     {addressof(m_middleEdit), addressof(middleName)},
        {addressof(m_lastEdit), addressof(lastName)},       {addressof(m_addressEdit), addressof(address)},
        {addressof(m_cityEdit), addressof(city)},           {addressof(m_stateEdit), addressof(state)},
        {addressof(m_zipEdit), addressof(zip)},             {addressof(m_countryEdit), addressof(country)}};
    for (const auto& [control, text] : texts) {
        if (!control->IsValid()) continue;
        (*control)->SetTextLimit(250);
        (*control)->SetWindowText(text->GetBuffer());
    }
    if (studentNumber != -1) m_acceptedNumberText.Format(u"%d", studentNumber);
    else m_acceptedNumberText = u"";
    if (m_numberEdit.IsValid()) m_numberEdit->SetWindowText(m_acceptedNumberText.GetBuffer());
    const auto selected = m_unitToItem.find(unitNumber);
    if (m_unitList.IsValid() && selected != m_unitToItem.end()) m_unitList->SetSelectedItem(selected->second);

    m_window->SetText(m_caption.GetBuffer());
    m_window->SetDefaultButton(m_buttons.okCommand);
    const bool editing = IsEditMode();
    if (editing && m_buttons.ok.IsValid()) {
        m_buttons.ShowOkText();
    }
    if (m_buttons.ok.IsValid()) m_buttons.ok->SetEnabled(editing);
    if (m_firstEdit.IsValid()) m_firstEdit->SetFocus();
}

KDKString KSAAddStudentDlg::Trimmed(const KDKPtr<KWSEditWindow>& edit) const
{
    KDKString text = KSAWindowText(edit.Get());
    text.TrimLeft();
    text.TrimRight();
    return text;
}

void KSAAddStudentDlg::OnEditTextChanged(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr) return;
    if (m_buttons.ok.IsValid()) m_buttons.ok->SetEnabled(!(Trimmed(m_firstEdit).IsEmpty() && Trimmed(m_lastEdit).IsEmpty()));
    if (!m_numberEdit.IsValid() || window->GetID() != m_numberEdit->GetID()) return;
    const KDKString text = KSAWindowText(m_numberEdit.Get());
    if (IsDigits(text)) {
        m_acceptedNumberText = text;
        return;
    }
    // Setting the text again comes back here with the accepted text.
    m_numberEdit->SetWindowText(m_acceptedNumberText.GetBuffer());
    const int32_t end = static_cast<int32_t>(m_acceptedNumberText.GetLength());
    m_numberEdit->SetSelection(end, end);
}

void KSAAddStudentDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_window == nullptr) return;
    if (m_buttons.IsCancel(command)) {
        m_window->EndModal(2);
    } else if (command == m_buttons.okCommand) {
        OnOK();
    } else if (command == m_buttons.helpCommand) {
        KSAShowRecordHelp(IsEditMode(), m_caption, u"STR_ADD_STUDENT",
                          u"kavraVote/Using the Gradebook/Modifying the Gradebook/Editing Student Information.htm",
                          u"kavraVote/Using the Gradebook/Setting Up Gradebook/Adding Students.htm");
    }
}

void KSAAddStudentDlg::OnOK()
{
    const KDKString first = Trimmed(m_firstEdit), last = Trimmed(m_lastEdit);
    bool merge = false;
    const bool unchanged = IsEditMode() && first == firstName.GetBuffer() && last == lastName.GetBuffer();
    if (!unchanged) {
        if (KSAGradebookWindow::StudentExists(m_className.GetBuffer(), first.GetBuffer(), last.GetBuffer())) {
            if (KSAGradebookMessage(m_window, u"STR_WARNING_STUDENT_EXISTS", KSA_BOX_WARNING_YES_NO) != KSA_ANSWER_YES)
                return;
        } else if (!IsEditMode() && KSAGradebookWindow::StudentExists(nullptr, first.GetBuffer(), last.GetBuffer())) {
            const uint32_t answer = KSAGradebookMessage(m_window, u"STR_WARNING_MERGE_STUDENT", KSA_BOX_WARNING_YES_NO_CANCEL);
            if (answer == KSA_ANSWER_YES) merge = true;
            else if (answer != KSA_ANSWER_NO) return;
        }
    }
    firstName = first;
    middleName = Trimmed(m_middleEdit);
    lastName = last;
    const KDKString number = KSAWindowText(m_numberEdit.Get());
    if (number.IsEmpty()) studentNumber = -1;
    else if (IsDigits(number) && number.GetLength() <= 9) studentNumber = ReadNumber(number);
    if (m_unitList.IsValid()) {
        const auto unit = m_itemToUnit.find(m_unitList->GetSelectedItem());
        if (unit != m_itemToUnit.end()) unitNumber = unit->second;
    }
    address = Trimmed(m_addressEdit);
    city = Trimmed(m_cityEdit);
    state = Trimmed(m_stateEdit);
    zip = Trimmed(m_zipEdit);
    country = Trimmed(m_countryEdit);
    m_window->EndModal(first.IsEmpty() && last.IsEmpty() ? 2 : merge ? 3 : 1);
}
