#include "KSAPasswordWindow.h"

#include <string>

#include "KSAModalDialogRun.h"
#include "kdk/KDKModule.h"
#include "kos/KOSObjectFactory.h"

KSAPasswordWindow::KSAPasswordWindow()
{
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(u"", &m_password);
}

KSAPasswordWindow::~KSAPasswordWindow() { KSAReleaseSecret(m_password); }

uint32_t KSAPasswordWindow::DoModal(KWSWindow* parent)
{
    const uint32_t result = KSARunModalLayout(u"LAYOUT_NOTEBOOK_PASSWORD", KSA_DIALOG_STYLE_CAPTION_ONLY, m_window,
                                              m_listener.Get(), parent);
    m_edit.Release();
    return result;
}

KOSString* KSAPasswordWindow::GetPassword()
{
    // The copy is made at its full length first and filled in place, so that no buffer it grows
    // out of keeps a part of the password.
    const uint32_t length = m_password != nullptr ? m_password->GetLength() : 0;
    const std::u16string blanks(length, u' ');
    KOSString* copy = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(blanks.c_str(), &copy)) return nullptr;
    for (uint32_t i = 0; i < length && copy != nullptr; ++i) copy->SetAt(i, m_password->GetAt(i));
    return copy;
}

void KSAPasswordWindow::OnInitDialog(KWSWindow* window)
{
    if (!KSAIsWindow(window, m_window)) return;
    m_edit = KSAFindElement<KWSTextWindow>(m_window, u"EDIT_PASSWORD", IID_KWSTextWindow);
    m_window->SetDefaultButton(1);
    if (m_edit.IsValid()) m_edit->SetFocus();
}

void KSAPasswordWindow::TakeTypedText()
{
    KOSString* typed = nullptr;
    if (m_edit.IsValid()) m_edit->GetWindowText(&typed);
    if (typed == nullptr && KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(u"", &typed);
    if (typed == nullptr) return; // keeps the previous password
    KSAReleaseSecret(m_password);
    m_password = typed;
    if (!m_edit.IsValid()) return;
    // The edit's own text is written over with as many blanks before it is emptied.
    const std::u16string blanks(m_password->GetLength(), u' ');
    m_edit->SetWindowText(blanks.c_str());
    m_edit->SetWindowText(u"");
}

void KSAPasswordWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!KSAIsDialogCommand(window, m_window)) return;
    if (command == 1) {
        TakeTypedText();
        m_window->EndModal(1);
    } else if (command == 2) {
        m_window->EndModal(2);
    }
}
