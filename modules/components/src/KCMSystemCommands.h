// KCMSystemCommands: listens to the system program's settings window for the commands the
// component manager answers: the about command opens the about box over it. Made by the module's
// service start in the system process when the window system has a settings window.
#pragma once

#include <cstdint>

#include "kcm/KCMComponentManager.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSSystemWindow.h"

class KCMSystemCommands final : public KDKWindow<KWSSystemWindow> {
public:
    static constexpr uint16_t kAboutCommand = 5;

    // Listens to the window system's settings window; IsListening() is false without one.
    explicit KCMSystemCommands(KCMComponentManager* manager);
    ~KCMSystemCommands() override;
    KCMSystemCommands(const KCMSystemCommands&) = delete;
    KCMSystemCommands& operator=(const KCMSystemCommands&) = delete;

    bool IsListening() const { return m_window != nullptr; }

    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    KDKPtr<KCMComponentManager> m_manager;
};
