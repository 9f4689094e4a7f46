// The rows of the software update page apart from its windows: the size and version texts, the
// download size of a component with the packages it brings along, which components the page
// offers, and how checking a row spreads to the rows of the components it depends on.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "kcm/KCMComponent.h"

// "999 KB", "1,234 KB": a size in kilobytes with the unit `suffix`.
std::u16string KCMSizeText(uint32_t kilobytes, const std::u16string& suffix);
// "1.05" for version 1.5: the major and the minor number, the minor one in two digits.
std::u16string KCMVersionText(const KCM_VERSION& version);

// Whether the page offers `component`: its fitting implementation has a GROUP dependency.
bool KCMOfferedOnPage(KCMComponent* component);

// Download sizes in kilobytes against the installed components. One sizer is one computation:
// a component it has counted once adds nothing again.
class KCMDownloadSizer {
public:
    // `installed`: the installed components (null: none).
    explicit KCMDownloadSizer(KOSList* installed);
    // 0 for an installed component; otherwise its own package and the packages reached through
    // its fitting implementation's dependencies: GROUP ones at the first level, every one below.
    uint32_t Size(KCMComponent* component);

private:
    bool IsInstalled(KCMComponent* component) const;
    uint32_t Reached(KCMComponent* component, bool firstLevel);
    std::set<std::pair<std::u16string, uint64_t>> m_installed;
    std::set<KCMComponent*> m_counted;
};

// Spreads a changed check of `component`'s row through its fitting implementation's
// dependencies: a component named by an INSTALL (or plain) dependency has its own dependencies
// spread first, then its rows are checked along; unchecking unchecks the rows of the components
// of GROUP dependencies. `setRows(component, checked)` sets the rows of a component. Every
// component spreads once, so dependency cycles end.
void KCMSpreadCheck(KCMComponent* component, bool checking,
                    const std::function<void(KCMComponent* component, bool checked)>& setRows);
