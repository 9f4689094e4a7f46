#include "KSAImportProgressDlg.h"

#include <algorithm>

#include "KSAGradebookDialog.h"
#include "kws/KWSTextWindow.h"

KSAImportProgressDlg::KSAImportProgressDlg(std::u16string fileName, std::atomic<bool>* stop)
    : m_fileName(std::move(fileName)), m_stop(stop)
{
}

void KSAImportProgressDlg::Run(KWSWindow* parent)
{
    if (m_ended) return;
    KSARunGradebookDialog(u"LAYOUT_IMPORT_PROGRESS_DIALOG", KSA_GRADEBOOK_DIALOG_STYLE, m_window, m_listener.Get(),
                          parent);
    m_running = false;
    m_bar.Release();
    // Anything but End (Cancel, the close box, a window that could not be shown) stops the import.
    if (!m_ended && m_stop != nullptr) *m_stop = true;
}

void KSAImportProgressDlg::End()
{
    m_ended = true;
    if (m_running && m_window != nullptr) m_window->EndModal(1);
}

void KSAImportProgressDlg::SetPercent(uint32_t percent)
{
    m_percent = std::min<uint32_t>(percent, 100);
    if (m_bar.IsValid()) m_bar->SetRangePosition(static_cast<int32_t>(m_percent));
}

void KSAImportProgressDlg::OnInitDialog(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID()) return;
    m_running = true;
    if (m_ended) {
        m_window->EndModal(1);
        return;
    }
    m_cancelCommand = KSAButtonCommand(u"BUTTON_CANCEL");
    KDKPtr<KWSTextWindow> text = KSADialogElement<KWSTextWindow>(m_window, u"TEXT_IMPORT_FILE", IID_KWSTextWindow);
    if (text.IsValid()) {
        KDKString line;
        line.Format(KSAText(u"STR_IMPORTING_STUDENT_LIST").GetBuffer(), m_fileName.c_str());
        text->SetWindowText(line.GetBuffer());
    }
    m_bar = KSADialogElement<KWSRangeWindow>(m_window, u"PROGRESS_IMPORT", IID_KWSRangeWindow);
    if (m_bar.IsValid()) m_bar->SetRange(0, 100);
    SetPercent(m_percent);
    m_window->SetDefaultButton(m_cancelCommand);
    // The main window was disabled before this window came: it takes the keyboard itself.
    m_window->BringToForeground();
    if (KDKPtr<KWSWindow> cancel = KSADialogElement<KWSWindow>(m_window, u"BUTTON_CANCEL", IID_KWSWindow);
        cancel.IsValid())
        cancel->SetFocus();
}

void KSAImportProgressDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_window == nullptr || (command != m_cancelCommand && command != 2)) return;
    if (m_stop != nullptr) *m_stop = true;
    m_window->EndModal(2);
}
