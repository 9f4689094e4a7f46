#include "KSAInteractiveMessageWindow.h"

#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKPtr.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint32_t kDialogStyle = KWS_STYLE_CAPTION;
constexpr uint32_t kDialogPlacement = 0x22;

} // namespace

int32_t KSAMonitorOfWindow(KWSWindow* window)
{
    KWSWindowSystem* system = KDKWindowSystem.Get();
    if (system == nullptr) return KWS_MONITOR_DEFAULT;
    float x = 0, y = 0, width = 0, height = 0;
    if (window == nullptr) return system->GetDefaultMonitor();
    window->GetPosition(&x, &y);
    window->GetSize(&width, &height);
    const KOSRECT area{x, y, x + width, y + height};
    int32_t result = system->GetDefaultMonitor();
    float best = 0;
    const uint32_t count = system->GetMonitorCount();
    for (uint32_t i = 0; i < count; ++i) {
        const KOSRECT monitor = system->GetMonitorRect(KWS_MONITOR_AREA_FULL, static_cast<int32_t>(i));
        if (!KDKRectsIntersect(area, monitor)) continue;
        KOSRECT common{};
        KDKIntersectRect(&common, area, monitor);
        const float size = (common.right - common.left) * (common.bottom - common.top);
        if (size > best) {
            best = size;
            result = static_cast<int32_t>(i);
        }
    }
    return result;
}

KSAInteractiveMessageWindow::~KSAInteractiveMessageWindow()
{
    if (m_window == nullptr) return;
    if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
    m_window->Release();
    m_window = nullptr;
}

uint32_t KSAInteractiveMessageWindow::DoModal(KWSWindow* parent)
{
    if (m_window != nullptr || !KDKWindowTable.IsValid()) return kCancelled;
    if (!KDKWindowTable->CreateModalDialogWindow(u"LAYOUT_INTERACTIVE_MESSAGE_BOX", 0, 0, 0, 0, kDialogStyle,
                                                 kDialogPlacement, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return kCancelled;
    }
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    const uint32_t result = m_window->DoModal(parent);
    if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
    m_window->Release();
    m_window = nullptr;
    return result;
}

bool KSAInteractiveMessageWindow::IsDialog(KWSWindow* window) const
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

void KSAInteractiveMessageWindow::OnInitDialog(KWSWindow* window)
{
    if (!IsDialog(window)) return;
    m_exitId = KDKWindowTable->GetCommandID(u"BUTTON_EXIT");
    m_recalibrateId = KDKWindowTable->GetCommandID(u"BUTTON_RECALIBRATE");
    KDKPtr<KWSWindow> owner;
    if (!KDKWindowSystem.IsValid() || !m_window->GetOwner(&owner) || !owner.IsValid()) return;
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, KSAMonitorOfWindow(owner.Get()));
    float width = 0, height = 0;
    m_window->GetSize(&width, &height);
    m_window->SetPosition(work.left + (work.right - work.left) / 2 - width / 2,
                          work.top + (work.bottom - work.top) / 2 - height / 2);
}

void KSAInteractiveMessageWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!IsDialog(window) || command == KWS_NO_COMMAND_ID) return;
    if (command == m_exitId) {
        m_choice = kExit;
        m_window->EndModal(kChosen);
    } else if (command == m_recalibrateId) {
        m_choice = kRecalibrate;
        m_window->EndModal(kChosen);
    } else if (command == kCancelled) {
        m_window->EndModal(kCancelled);
    }
}
