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
    if (KDKPtr<KWSTextWindow> text = KSAFindElement<KWSTextWindow>(m_window, u"TEXT_IMPORTING", IID_KWSTextWindow);
        text.IsValid()) {
        KDKString line;
        line.Format(KOMResourceString(u"STR_IMPORTING_FILE").c_str(), m_fileName.c_str());
        text->SetWindowText(line.GetBuffer());
    }
    m_window->SetDefaultButton(2);
}

void KSAImportProgressWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!KSAIsDialogCommand(window, m_window) || command != 2) return;
    if (m_stop != nullptr) *m_stop = true;
    m_window->EndModal(2);
}
