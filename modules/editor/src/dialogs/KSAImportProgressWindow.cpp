#include "KSAImportProgressWindow.h"

#include "KOMHelperSupport.h"
#include "KSAModalDialogRun.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKString.h"
#include "kws/KWSTextWindow.h"

void KSAImportProgressWindow::Run(KWSWindow* parent)
{
    if (m_ended) return;
    const uint32_t result =
        KSARunModalLayout(u"LAYOUT_IMPORT_PROGRESS", KSA_DIALOG_STYLE, m_window, m_listener.Get(), parent);
    m_running = false;
    // Anything but End (Cancel, the close box, a window that could not be shown) stops the import.
    if (!m_ended && m_stop != nullptr) *m_stop = true;
    (void)result;
}

void KSAImportProgressWindow::End()
{
    m_ended = true;
    if (m_running && m_window != nullptr) m_window->EndModal(1);
}

void KSAImportProgressWindow::OnInitDialog(KWSWindow* window)
{
    if (!KSAIsWindow(window, m_window)) return;
    m_running = true;
    if (m_ended) {
        m_window->EndModal(1);
        return;
    }
    ShowText();
    m_window->SetDefaultButton(2);
}

void KSAImportProgressWindow::SetPages(uint32_t pages)
{
    m_pages = pages;
    if (m_running) ShowText();
}

void KSAImportProgressWindow::ShowText()
{
    KDKPtr<KWSTextWindow> text = KSAFindElement<KWSTextWindow>(m_window, u"TEXT_IMPORTING", IID_KWSTextWindow);
    if (!text.IsValid()) return;
    KDKString line;
    if (m_pages == 0)
        line.Format(KOMResourceString(u"STR_IMPORTING_FILE").c_str(), m_fileName.c_str());
    else
        line.Format(KOMResourceString(u"STR_IMPORTING_FILE_PAGES").c_str(), m_fileName.c_str(), m_pages);
    text->SetWindowText(line.GetBuffer());
}

void KSAImportProgressWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!KSAIsDialogCommand(window, m_window) || command != 2) return;
    if (m_stop != nullptr) *m_stop = true;
    m_window->EndModal(2);
}
