// KOMSettingsManager: the notebook settings and grid settings of the editor, the same in every
// process of the desktop (the message manager keeps them in step and in the registry).
#pragma once

#include <cstdint>

#include "kom/KOMEditorTypes.h"
#include "kos/KOSEvent.h"

class KOMSettingsManager : public KOSInterface {
public:
    virtual bool GetAntialiasing() = 0;
    virtual bool GetAutoRecovery() = 0;
    virtual bool GetAudioFeedback() = 0;
    virtual bool GetFullScreenBorder() = 0;
    virtual bool GetConnectOnNew() = 0;
    virtual bool GetWakeOnWrite() = 0;
    virtual bool GetAutoDownloadInk() = 0;
    virtual bool GetClearLocalStorage() = 0;
    virtual bool GetTrashCan() = 0;
    virtual bool GetOverrideLaunchButton() = 0;
    virtual bool GetSnapToGrid() = 0;
    virtual bool GetSnapToAngle() = 0;
    virtual bool GetDisplayGrid() = 0;
    virtual uint32_t GetGridSpacing() = 0;
    virtual bool GetDefaultAntialiasing() = 0;
    virtual bool GetDefaultAutoRecovery() = 0;
    virtual bool GetDefaultAudioFeedback() = 0;
    virtual bool GetDefaultFullScreenBorder() = 0;
    virtual bool GetDefaultConnectOnNew() = 0;
    virtual bool GetDefaultWakeOnWrite() = 0;
    virtual bool GetDefaultAutoDownloadInk() = 0;
    virtual bool GetDefaultClearLocalStorage() = 0;
    virtual bool GetDefaultTrashCan() = 0;
    virtual bool GetDefaultOverrideLaunchButton() = 0;

    // When any value differs: stores them, has the recovery manager re-check its thread, hands
    // the change to the message manager unless it is `source`, and casts the settings event
    // (code 0). `source` is not counted.
    virtual void SetNotebookSettings(bool antialiasing, bool autoRecovery, bool audioFeedback, bool fullScreenBorder,
                                     bool connectOnNew, bool wakeOnWrite, bool autoDownloadInk,
                                     bool clearLocalStorage, bool trashCan, bool overrideLaunchButton,
                                     KOSInterface* source) = 0;
    // The same for the grid (settings event code 1).
    virtual void SetGridSettings(bool snapToGrid, bool snapToAngle, bool displayGrid, uint32_t spacing,
                                 KOSInterface* source) = 0;
    // The settings events' source (KOM_EVENT_TYPE_SETTINGS); one reference.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};
