#include "KCMSystemCommands.h"

#include "kdk/KDKModule.h"
#include "kws/KWSWindowSystem.h"

KCMSystemCommands::KCMSystemCommands(KCMComponentManager* manager) : m_manager(manager)
{
    if (!m_manager.IsValid() || !m_listener.IsValid() || !KDKWindowSystem.IsValid() ||
        !KDKWindowSystem->GetSystemWindow(&m_window) || m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    m_window->AddListener(m_listener.Get());
}

KCMSystemCommands::~KCMSystemCommands()
{
    if (m_window == nullptr) return;
    m_window->RemoveListener(m_listener.Get());
    m_window->Release();
    m_window = nullptr;
}

void KCMSystemCommands::OnCommand(KWSWindow* window, uint16_t command)
{
    // Every other command of the settings window belongs to its pages.
    if (m_window == nullptr || window == nullptr || window->GetID() != m_window->GetID() || command != kAboutCommand)
        return;
    m_manager->ShowAbout(m_window, 0, false);
}
