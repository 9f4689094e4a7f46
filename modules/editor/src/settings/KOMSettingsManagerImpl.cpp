#include "KOMSettingsManagerImpl.h"

#include <new>

#include "KOMEditorEventCasting.h"
#include "KOMEditorGlobals.h"
#include "KOMMessageManagerImpl.h"
#include "kdk/KDKCore.h"

namespace {

// The bits of the ten settings.
constexpr uint32_t kSettingBits = 0x107CF;

// Whether the change came from the message manager itself (which must not get it back).
bool FromMessageManager(KOSInterface* source)
{
    KDKPtr<KOMMessageManagerImpl> manager = KOMHeldMessageManager();
    return source != nullptr && manager.IsValid() && source == static_cast<KOSInterface*>(manager.Get());
}

} // namespace

KOMSettingsManagerImpl* KOMSettingsManagerImpl::Create()
{
    if (!KDKEventFactory.IsValid()) return nullptr;
    auto* settings = new (std::nothrow) KOMSettingsManagerImpl();
    if (settings == nullptr) return nullptr;
    if (!KDKEventFactory->CreateEventSource(settings, nullptr, &settings->m_source)) {
        settings->Release();
        return nullptr;
    }
    return settings;
}

bool KOMSettingsManagerImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

bool KOMSettingsManagerImpl::Bit(uint32_t bit)
{
    std::lock_guard lock(m_lock);
    return (m_bits & bit) != 0;
}

bool KOMSettingsManagerImpl::GetSnapToGrid()
{
    std::lock_guard lock(m_lock);
    return m_snapToGrid;
}

bool KOMSettingsManagerImpl::GetSnapToAngle()
{
    std::lock_guard lock(m_lock);
    return m_snapToAngle;
}

bool KOMSettingsManagerImpl::GetDisplayGrid()
{
    std::lock_guard lock(m_lock);
    return m_displayGrid;
}

uint32_t KOMSettingsManagerImpl::GetGridSpacing()
{
    std::lock_guard lock(m_lock);
    return m_spacing;
}

uint32_t KOMSettingsManagerImpl::GetSettingBits()
{
    std::lock_guard lock(m_lock);
    return m_bits;
}

void KOMSettingsManagerImpl::SetNotebookSettings(bool antialiasing, bool autoRecovery, bool audioFeedback,
                                                 bool fullScreenBorder, bool connectOnNew, bool wakeOnWrite,
                                                 bool autoDownloadInk, bool clearLocalStorage, bool trashCan,
                                                 bool overrideLaunchButton, KOSInterface* source)
{
    const uint32_t bits = (antialiasing ? KOM_SETTING_ANTIALIASING : 0) | (autoRecovery ? KOM_SETTING_AUTO_RECOVERY : 0) |
                          (audioFeedback ? KOM_SETTING_AUDIO_FEEDBACK : 0) |
                          (fullScreenBorder ? KOM_SETTING_FULL_SCREEN_BORDER : 0) |
                          (connectOnNew ? KOM_SETTING_CONNECT_ON_NEW : 0) | (wakeOnWrite ? KOM_SETTING_WAKE_ON_WRITE : 0) |
                          (autoDownloadInk ? KOM_SETTING_AUTO_DOWNLOAD_INK : 0) |
                          (clearLocalStorage ? KOM_SETTING_CLEAR_LOCAL_STORAGE : 0) |
                          (trashCan ? KOM_SETTING_TRASH_CAN : 0) |
                          (overrideLaunchButton ? KOM_SETTING_OVERRIDE_LAUNCH_BUTTON : 0);
    SetSettingBits(bits, source);
}

void KOMSettingsManagerImpl::SetSettingBits(uint32_t bits, KOSInterface* source)
{
    bits &= kSettingBits;
    {
        std::lock_guard lock(m_lock);
        if (bits == m_bits) return;
        m_bits = bits;
    }
    if (KSARecoveryManager* recovery = KOMEditorModule().recoveryManager.Get()) recovery->UpdateThread(false);
    KDKPtr<KOMMessageManagerImpl> manager = KOMHeldMessageManager();
    if (manager.IsValid() && !FromMessageManager(source)) manager->OnNotebookSettingsChanged();
    CastSettingsEvent(m_source.Get(), KOM_SETTINGS_NOTEBOOK_SET);
}

void KOMSettingsManagerImpl::SetGridSettings(bool snapToGrid, bool snapToAngle, bool displayGrid, uint32_t spacing,
                                             KOSInterface* source)
{
    {
        std::lock_guard lock(m_lock);
        if (snapToGrid == m_snapToGrid && snapToAngle == m_snapToAngle && displayGrid == m_displayGrid &&
            spacing == m_spacing)
            return;
        m_snapToGrid = snapToGrid;
        m_snapToAngle = snapToAngle;
        m_displayGrid = displayGrid;
        m_spacing = spacing;
    }
    KDKPtr<KOMMessageManagerImpl> manager = KOMHeldMessageManager();
    if (manager.IsValid() && !FromMessageManager(source)) manager->OnGridSettingsChanged();
    CastSettingsEvent(m_source.Get(), KOM_SETTINGS_GRID_SET);
}
