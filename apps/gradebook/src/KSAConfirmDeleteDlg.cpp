#include "KSAConfirmDeleteDlg.h"

#include "KSAGradebookDialog.h"

KSAConfirmDeleteDlg::KSAConfirmDeleteDlg(const char16_t* message) : m_message(message != nullptr ? message : u"") {}

uint32_t KSAConfirmDeleteDlg::DoModal(KWSWindow* parent)
{
    const uint32_t result = KSARunGradebookDialog(u"LAYOUT_CONFIRM_DELETE_DIALOG", KSA_GRADEBOOK_DIALOG_STYLE,
                                                  m_window, m_listener.Get(), parent);
    m_text.Release();
    m_edit.Release();
    m_ok.Release();
    m_cancel.Release();
    return result;
}

void KSAConfirmDeleteDlg::OnInitDialog(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID()) return;
    m_okCommand = KSAButtonCommand(u"BUTTON_OK");
    m_cancelCommand = KSAButtonCommand(u"BUTTON_CANCEL");
    m_text = KSADialogElement<KWSTextWindow>(m_window, u"TEXT_WARNING_MESSAGE", IID_KWSTextWindow);
    m_edit = KSADialogElement<KWSEditWindow>(m_window, u"EDIT_CONFIRM_DELETE", IID_KWSEditWindow);
    m_ok = KSADialogElement<KWSWindow>(m_window, u"BUTTON_OK", IID_KWSWindow);
    m_cancel = KSADialogElement<KWSWindow>(m_window, u"BUTTON_CANCEL", IID_KWSWindow);
    if (m_edit.IsValid()) m_edit->SetTextLimit(250);
    if (m_text.IsValid()) m_text->SetWindowText(m_message.GetBuffer());
    m_window->SetDefaultButton(m_okCommand);
    if (m_ok.IsValid()) m_ok->SetEnabled(false);
    if (m_edit.IsValid()) m_edit->SetFocus();
}

void KSAConfirmDeleteDlg::OnEditTextChanged(KWSWindow* window)
{
    if (window == nullptr || !m_edit.IsValid() || window->GetID() != m_edit->GetID() || !m_ok.IsValid()) return;
    m_ok->SetEnabled(KSAWindowText(m_edit.Get()) == KSAText(u"STR_DELETE").GetBuffer());
}

void KSAConfirmDeleteDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_window == nullptr) return;
    // The default button's command arrives from Return even while the button is disabled.
    if (command == m_okCommand && m_ok.IsValid() && m_ok->IsEnabled()) m_window->EndModal(1);
    else if (command == m_cancelCommand || command == 2) m_window->EndModal(2);
}
