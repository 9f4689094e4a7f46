// KCMUpdateState: what the software update page does on its buttons and on the component
// manager's events, apart from its windows. Each step answers the page's part: the status text,
// a message box, whether to fill the grid, cancel the manager's installation, show the page or
// update the controls. The page runs every step on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kcm/KCMComponent.h"
#include "kdk/KDKPtr.h"

class KCMUpdateState {
public:
    // The page's texts by resource name (STR_...).
    using Strings = std::function<std::u16string(const char16_t* name)>;

    struct Effects {
        std::optional<std::u16string> description; // the new status text (empty: cleared)
        std::u16string message;                     // a message box titled STR_UPDATE_TITLE
        bool fillGrid = false;
        bool updateControls = false;
        bool cancelInstall = false;         // call the manager's CancelInstall
        bool cancelAfterMessageIfBusy = false; // once the message is closed, cancel unless idle
        bool showPage = false;               // the settings window in front, this page selected
    };

    explicit KCMUpdateState(Strings strings) : m_strings(std::move(strings)) {}

    bool Installing() const { return m_installing; }
    bool Checking() const { return m_checking; }
    uint32_t Percent() const { return m_percent; }

    // The Check button or the idle check.
    Effects CheckPressed();
    // The Install button. `install` asks the manager to install the checked rows and answers
    // whether it accepted; it is not called while an installation runs (which is cancelled).
    Effects InstallPressed(const std::function<bool()>& install);

    // Group 0 code 1: the check ended; `offered`: a found component qualifies for the grid.
    Effects CheckFinished(bool found, bool offered);
    // Group 1 code 0.
    Effects InstallStarted();
    // Group 1 code 1: the components and their total size in kilobytes.
    Effects ComponentsToInstall(uint32_t totalKilobytes);
    // Group 1 code 2: `bytes` of the package of `component` downloaded.
    Effects Progress(KCMComponent* component, uint32_t bytes);
    // Group 1 code 3.
    Effects PackagesDownloaded();
    // Group 1 code 4: `idle` is whether the system reports idle. An installation that failed
    // keeps saying why (what its error said) after the controls are back.
    Effects InstallFinished(bool success, bool idle);
    // Group 2 code 0.
    Effects Error(uint32_t kind);

private:
    std::u16string Text(const char16_t* name) const { return m_strings ? m_strings(name) : std::u16string(); }

    Strings m_strings;
    bool m_installing = false;
    bool m_checking = false;
    bool m_requestedHere = false;
    bool m_cancelRequested = false;
    std::u16string m_failure; // what an error of the running installation said
    uint32_t m_totalKilobytes = 0;
    uint32_t m_doneKilobytes = 0;
    uint32_t m_shownKilobytes = UINT32_MAX;
    uint32_t m_percent = 0;
    KDKPtr<KCMComponent> m_current;
};
