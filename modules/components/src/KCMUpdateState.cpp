#include "KCMUpdateState.h"

#include <cmath>

#include "KCMUpdateRows.h"
#include "kcm/KCMComponentManager.h"

namespace {

// The package size of the component's fitting implementation in kilobytes.
uint32_t PackageKilobytes(KCMComponent* component)
{
    KDKPtr<KCMImplementation> implementation;
    if (component == nullptr || !component->GetImplementation(&implementation) || !implementation.IsValid())
        return 0;
    const int32_t size = implementation->GetDiskSize();
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

// "%1 of %2": the first %s and the second %s of `format` replaced in turn.
std::u16string Format(std::u16string format, std::initializer_list<std::u16string> values)
{
    size_t at = 0;
    for (const std::u16string& value : values) {
        at = format.find(u"%s", at);
        if (at == std::u16string::npos) break;
        format.replace(at, 2, value);
        at += value.size();
    }
    return format;
}

} // namespace

KCMUpdateState::Effects KCMUpdateState::CheckPressed()
{
    m_checking = true;
    Effects effects;
    effects.description = Text(u"STR_CHECKING_FOR_UPDATES");
    return effects;
}

KCMUpdateState::Effects KCMUpdateState::InstallPressed(const std::function<bool()>& install)
{
    Effects effects;
    if (m_installing) {
        m_cancelRequested = true;
        effects.cancelInstall = true;
        return effects;
    }
    m_requestedHere = true;
    if (install && install()) {
        m_installing = true;
        effects.updateControls = true;
    } else {
        m_requestedHere = false;
    }
    return effects;
}

KCMUpdateState::Effects KCMUpdateState::CheckFinished(bool found, bool offered)
{
    Effects effects;
    if (found && offered) {
        effects.fillGrid = true;
        effects.updateControls = true;
        effects.description = Text(u"STR_FOUND_UPDATES");
    } else {
        effects.description = Text(u"STR_NO_UPDATES");
    }
    m_checking = false;
    return effects;
}

KCMUpdateState::Effects KCMUpdateState::InstallStarted()
{
    m_totalKilobytes = m_doneKilobytes = m_percent = 0;
    m_shownKilobytes = UINT32_MAX;
    m_current.Release();
    m_cancelRequested = false;
    m_failure.clear();
    Effects effects;
    if (m_requestedHere) {
        m_installing = true;
        effects.updateControls = true;
    }
    return effects;
}

KCMUpdateState::Effects KCMUpdateState::ComponentsToInstall(uint32_t totalKilobytes)
{
    m_totalKilobytes = totalKilobytes;
    Effects effects;
    if (!m_requestedHere) {
        // Asked from elsewhere (a descriptor opened): offered on the page instead.
        m_cancelRequested = true;
        effects.cancelInstall = true;
        effects.fillGrid = true;
        effects.updateControls = true;
        effects.description = Text(u"STR_INSTALL_COMPONENT");
        effects.showPage = true;
    }
    return effects;
}

KCMUpdateState::Effects KCMUpdateState::Progress(KCMComponent* component, uint32_t bytes)
{
    if (component != m_current.Get()) {
        m_doneKilobytes += PackageKilobytes(m_current.Get());
        m_current = component;
    }
    const uint32_t current = m_doneKilobytes + bytes / 1024;
    Effects effects;
    if (current != m_shownKilobytes) {
        m_shownKilobytes = current;
        const std::u16string suffix = Text(u"STR_KILOBYTE_SUFFIX");
        effects.description = Format(Text(u"STR_DOWNLOAD_PROGRESS"),
                                     {KCMSizeText(current, suffix), KCMSizeText(m_totalKilobytes, suffix)});
    }
    m_percent = m_totalKilobytes != 0
                    ? static_cast<uint32_t>(std::lround(100.0 * current / static_cast<double>(m_totalKilobytes)))
                    : 0;
    return effects;
}

KCMUpdateState::Effects KCMUpdateState::PackagesDownloaded()
{
    Effects effects;
    effects.description = Text(u"STR_INSTALL_PROGRESS");
    return effects;
}

KCMUpdateState::Effects KCMUpdateState::InstallFinished(bool success, bool idle)
{
    Effects effects;
    if (success) {
        effects.description = std::u16string();
        effects.message = Text(idle ? u"STR_INSTALL_COMPLETE_REBOOT" : u"STR_INSTALL_COMPLETE");
        // The staged update then waits for the next restart instead of forcing one now.
        effects.cancelAfterMessageIfBusy = !idle;
    } else if (m_cancelRequested && m_requestedHere) {
        effects.description = std::u16string();
    } else if (!m_failure.empty()) {
        effects.description = m_failure;
    }
    m_failure.clear();
    m_requestedHere = false;
    m_installing = false;
    m_current.Release();
    effects.updateControls = true;
    return effects;
}

KCMUpdateState::Effects KCMUpdateState::Error(uint32_t kind)
{
    Effects effects;
    switch (kind) {
    case KCM_ERROR_NO_CODEBASE: effects.description = Text(u"STR_ERROR_DOWNLOAD_PACKAGE"); break;
    case KCM_ERROR_NO_DIGEST: effects.description = Text(u"STR_ERROR_NO_DIGEST"); break;
    case KCM_ERROR_DIGEST_MISMATCH: effects.description = Text(u"STR_ERROR_DIGEST_MISMATCH"); break;
    case KCM_ERROR_TOO_LARGE: effects.description = Text(u"STR_ERROR_TOO_LARGE"); break;
    case KCM_ERROR_BAD_PACKAGE: effects.description = Text(u"STR_ERROR_BAD_PACKAGE"); break;
    case KCM_ERROR_NO_UPDATE_SITE: effects.description = Text(u"STR_ERROR_CONNECTION"); break;
    case KCM_ERROR_ALREADY_INSTALLED: effects.message = Text(u"STR_ERROR_INSTALLED"); break;
    default: effects.description = Text(u"STR_ERROR_ADMINISTRATOR"); break;
    }
    if (m_installing && effects.description) m_failure = *effects.description;
    return effects;
}
