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
    m_ok.Release();
    m_help.Release();
    return result;
}

bool KSAAddClassDlg::IsEditMode() const { return m_caption == KSAText(u"STR_EDIT_CLASS").GetBuffer(); }

void KSAAddClassDlg::OnInitDialog(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID()) return;
    m_okCommand = KSAButtonCommand(u"BUTTON_OK");
    m_helpCommand = KSAButtonCommand(u"BUTTON_HELP");
    m_cancelCommand = KSAButtonCommand(u"BUTTON_CANCEL");
    m_ok = KSADialogElement<KWSWindow>(m_window, u"BUTTON_OK", IID_KWSWindow);
    m_help = KSADialogElement<KWSWindow>(m_window, u"BUTTON_HELP", IID_KWSWindow);
    m_edit = KSADialogElement<KWSEditWindow>(m_window, u"EDIT_CLASS_NAME", IID_KWSEditWindow);
    if (m_edit.IsValid()) {
        m_edit->SetTextLimit(250);
        m_edit->SetWindowText(m_className.GetBuffer());
    }
    m_window->SetText(m_caption.GetBuffer());
    m_window->SetDefaultButton(m_okCommand);
    if (IsEditMode() && m_ok.IsValid()) {
        KDKPtr<KWSTextWindow> face;
        if (m_ok->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&face)) && face.IsValid())
            face->SetWindowText(KSAText(u"STR_OK").GetBuffer());
    }
    if (m_ok.IsValid()) m_ok->SetEnabled(false);
    if (m_edit.IsValid()) {
        m_edit->SetFocus();
        m_edit->SetSelection(0, -1);
    }
    m_window->UpdateLayout(true);
}

void KSAAddClassDlg::OnEditTextChanged(KWSWindow* window)
{
    if (window == nullptr || !m_edit.IsValid() || window->GetID() != m_edit->GetID() || !m_ok.IsValid()) return;
    m_ok->SetEnabled(!IsBlankText(KSAWindowText(m_edit.Get())));
}

void KSAAddClassDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_window == nullptr) return;
    if (command == 2 || command == m_cancelCommand) {
        m_window->EndModal(2);
    } else if (command == m_okCommand) {
        OnOK();
    } else if (command == m_helpCommand) {
        if (IsEditMode()) KDKShowHelp(u"CSH/Edit Class Dialog.htm");
        else if (m_caption == KSAText(u"STR_ADD_CLASS").GetBuffer())
            KDKShowHelp(u"kavraVote/Using the Gradebook/Setting Up Gradebook/Creating a Class.htm");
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
