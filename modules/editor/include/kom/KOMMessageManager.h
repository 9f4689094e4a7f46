// KOMMessageManager: the editor state shared by every process of the desktop through the named
// message object "KOMDocumentManager": notebook and grid settings, the recent files, the current
// tool and the pen properties of every tool, the selection's properties, the order in which
// documents were last activated (with the commands each declines) and the owners of the capture
// devices. One per process, made when the editor's services start (host in the system process,
// client elsewhere) and released when they stop; it also routes editor commands to the front
// document of whichever process holds it.
//
// Change events on GetEventSource: KOM_EVENT_TYPE_DOCUMENT group 3 (code 0 recent files, 1
// device owners, 2 notebook settings, 3 grid settings) and the routed commands as
// KOM_COMMAND_EVENT records of group 4.
#pragma once

#include <cstdint>

#include "kom/KOMEditorTypes.h"
#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSMessageObject.h"

class KOMDocumentManager;

// A capture device as the message manager knows it.
struct KOM_DEVICE_ID {
    uint32_t productId; // of the device's class; 0 without a class
    uint32_t deviceId;
    uint32_t netId;
    bool operator==(const KOM_DEVICE_ID&) const = default;
    auto operator<=>(const KOM_DEVICE_ID&) const = default;
};

class KOMMessageManager : public KOSInterface {
public:
    virtual void AddRecentFile(const char16_t* path) = 0;
    virtual void RemoveRecentFile(const char16_t* path) = 0;
    // Appends a new KOSString of each recent path to `list`, newest first.
    virtual void GetRecentFiles(KOSList* list) = 0;
    virtual void BringDocumentToFront(KOMDocumentManager* manager) = 0;
    virtual void RemoveDocument(KOMDocumentManager* manager) = 0;
    virtual bool IsFrontDocument(KOMDocumentManager* manager) = 0;
    virtual bool IsCommandTarget(KOMDocumentManager* manager, uint32_t command) = 0;
    virtual void AttachDevice(KOMDocumentManager* manager, const KOM_DEVICE_ID& device) = 0;
    virtual void DetachDevice(KOMDocumentManager* manager, const KOM_DEVICE_ID& device) = 0;
    // With a null manager: whether any document owns the device.
    virtual bool IsDeviceAttached(KOMDocumentManager* manager, const KOM_DEVICE_ID& device) = 0;
    virtual void SendCommand(uint32_t command, const char16_t* parameter) = 0;
    virtual void OnCurrentToolChanged() = 0;
    virtual void OnToolPropertiesChanged() = 0;
    virtual void OnSelectionPropertiesSet() = 0;
    virtual void NotifySelectionPropertyChange(uint32_t mask) = 0;
    virtual void OnNotebookSettingsChanged() = 0;
    virtual void OnGridSettingsChanged() = 0;
    // One reference.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
    // Borrowed; its lock is the manager's lock.
    virtual KOSMessageObject* GetMessageObject() = 0;
};
