// The values the notebook settings module keeps once per process, from its Initialize to its
// Uninitialize, and the names it shares with the notebook program.
#pragma once

#include <cstdint>

#include "kdk/KDKPtr.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMSettingsManager.h"

// The notebook program's system name (the SYSNAME of its manifest apps/notebook.kmf).
inline constexpr char16_t NOTEBOOK_APP_ID[] = u"KavraNotebook";

struct KSAPageHostValues {
    // Event type numbers: window events, the settings manager's, the editor device manager's
    // (which devices documents use) and the capture devices'.
    uint32_t windowEventType = 0;
    uint32_t settingsEventType = 0;
    uint32_t attachedDevicesEventType = 0;
    uint32_t deviceEventType = 0;
    KDKPtr<KOMSettingsManager> settings;
    KDKPtr<KOMDeviceManager> editorDevices;
};

// The process's values; touched by the module pass's thread and the settings window's thread,
// which are one thread in the system program.
KSAPageHostValues& KSAPageHost();
