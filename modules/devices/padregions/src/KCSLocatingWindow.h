// What the manager needs of the locating window: the window runs on the GUI thread, the manager
// calls it from its own threads, so these operations only change the window's state and post
// the window work. Releasing the manager's handle ends the window on the GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kcs/KCSControlPanel.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKPtr.h"

class KCSLocatingWindow {
public:
    virtual ~KCSLocatingWindow() = default;
    virtual bool IsShown() = 0;
    virtual void HandleTap(KCSDevice* device, float x, float y) = 0;
    // Posts the next-panel command.
    virtual void NextPanel() = 0;
};

// Makes and shows the window for `panels` (shown only when there is a panel); `done` is told when
// the locating ends. Null when no window can be made.
using KCSLocatingWindowOpener = std::function<std::shared_ptr<KCSLocatingWindow>(
    std::vector<KDKPtr<KCSControlPanel>> panels, KCSLocationWindowCallback* done)>;
