#include "KSAAddClassDlg.h"

#include "KSAGradebookDialog.h"
#include "KSAGradebookRoutines.h"
#include "kdk/KDKModule.h"

KSAAddClassDlg::KSAAddClassDlg(const char16_t* caption) : m_caption(caption != nullptr ? caption : u"") {}

uint32_t KSAAddClassDlg::DoModal(KWSWindow* parent)
{
    const uint32_t result = KSARunGradebookDialog(u"LAYOUT_ADD_CLASS_DIALOG", KSA_GRADEBOOK_DIALOG_STYLE, m_window,
                                                  m_listener.Get(), parent);
    m_edit.Release();
    m_buttons.Release();
    return result;
}

bool KSAAddClassDlg::IsEditMode() const { return m_caption == KSAText(u"STR_EDIT_CLASS").GetBuffer(); }

void KSAAddClassDlg::OnInitDialog(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID()) return;
    m_buttons.Find(m_window);
    m_edit = KSADialogElement<KWSEditWindow>(m_window, u"EDIT_CLASS_NAME", IID_KWSEditWindow);
    if (m_edit.IsValid()) {
        m_edit->SetTextLimit(250);
        m_edit->SetWindowText(m_className.GetBuffer());
    }
    m_window->SetText(m_caption.GetBuffer());
    m_window->SetDefaultButton(m_buttons.okCommand);
    if (IsEditMode() && m_buttons.ok.IsValid()) {
        m_buttons.ShowOkText();
    }
    if (m_buttons.ok.IsValid()) m_buttons.ok->SetEnabled(false);
    if (m_edit.IsValid()) {
        m_edit->SetFocus();
        m_edit->SetSelection(0, -1);
    }
    m_window->UpdateLayout(true);
}

void KSAAddClassDlg::OnEditTextChanged(KWSWindow* window)
{
    if (window == nullptr || !m_edit.IsValid() || window->GetID() != m_edit->GetID() || !m_buttons.ok.IsValid()) return;
    m_buttons.ok->SetEnabled(!IsBlankText(KSAWindowText(m_edit.Get())));
}

void KSAAddClassDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_window == nullptr) return;
    if (m_buttons.IsCancel(command)) {
        m_window->EndModal(2);
    } else if (command == m_buttons.okCommand) {
        OnOK();
    } else if (command == m_buttons.helpCommand) {
        KSAShowRecordHelp(IsEditMode(), m_caption, u"STR_ADD_CLASS", u"CSH/Edit Class Dialog.htm",
                          u"kavraVote/Using the Gradebook/Setting Up Gradebook/Creating a Class.htm");
    }
}

void KSAAddClassDlg::OnOK()
{
    const KDKString text = KSAWindowText(m_edit.Get());
    if (!(IsEditMode() && text == m_className.GetBuffer()) && ClassNameExists(text.GetBuffer())) {
        KSAGradebookMessage(m_window, u"STR_ERROR_CLASS_EXISTS", KSA_BOX_ERROR_OK);
        return;
    }
    m_className = text;
    m_window->EndModal(m_className.IsEmpty() ? 2 : 1);
}
