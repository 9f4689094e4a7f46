// KOMDocumentManager: the editor's object for one open notebook, made by the object view
// factory for a host window; KOMControl: the host's callbacks, registered with AddControl and
// called in registration order. Both keep their operations in this order: hosts of other
// libraries call them through these slots.
#pragma once

#include <cstdint>

#include "kom/KOMEditorTypes.h"
#include "kos/KOSString.h"

class KCSDevice;
class KGSGraphics;
class KGSImage;
class KOMDocumentObject;
class KOMObjectPen;
class KOMPageObject;
class KOMView;
class KWSClipboard;
class KWSWindow;

// Creation flags of a document manager.
inline constexpr uint32_t KOM_DM_OPEN = 0x1;
inline constexpr uint32_t KOM_DM_INSERT_BACKGROUND = 0x2;
inline constexpr uint32_t KOM_DM_INSERT_PAGES = 0x4;
inline constexpr uint32_t KOM_DM_INSERT_DOCUMENTS = 0x8;
inline constexpr uint32_t KOM_DM_SCREEN_CAPTURE = 0x20;
inline constexpr uint32_t KOM_DM_RECENT_FILES = 0x40;
inline constexpr uint32_t KOM_DM_DEVICES = 0x80;
inline constexpr uint32_t KOM_DM_RECOVERY = 0x100;
inline constexpr uint32_t KOM_DM_PAGE_TRANSITIONS = 0x200;
inline constexpr uint32_t KOM_DM_NO_ASK_SAVE = 0x400;

// The device a document manager attaches at start; -1 in every field names none, -1 in the
// first any device.
struct KOM_DEVICE_KEY {
    int32_t productId;
    int32_t deviceId;
    int32_t netId;
};

// One command's state as the hosts receive it.
struct KOM_COMMAND_STATE {
    uint32_t command;
    uint8_t enabled;
    uint8_t checked;
    uint8_t available; // list commands: the list has an entry at the command's index
    uint8_t withText;  // list commands: set by the caller to ask for the entry's text and image
    KOSString* text;   // held by the record
    KGSImage* image;   // held by the record
};

class KOMControl : public KOSInterface {
public:
    virtual void OnCommandStates(KOM_COMMAND_STATE* states, uint32_t count) = 0;
    // True when the control handled the command.
    virtual bool OnCommand(uint32_t command) = 0;
    virtual void OnLoadBegin() = 0;
    virtual void OnLoadEnd() = 0;
    virtual void OnLoadProgress(uint32_t percent, uint32_t total, uint32_t current) = 0;
    virtual void OnSaveBegin() = 0;
    virtual void OnSaveEnd() = 0;
    virtual void OnSaveProgress(uint32_t percent, uint32_t total, uint32_t current) = 0;
    virtual void OnConvertBegin() = 0;
    virtual void OnConvertEnd() = 0;
    virtual void OnConvertProgress(uint32_t percent) = 0;
    virtual void OnDeviceAttached(KCSDevice* device) = 0;
    virtual void OnDeviceDetached() = 0;
    virtual void OnDeviceConnectionChanged(KCSDevice* device) = 0;
    virtual void OnDocumentRenamed(KOMDocumentObject* document) = 0;
    virtual void OnModifiedChanged(bool modified) = 0;
    virtual void OnPageChanged(uint32_t currentPage, uint32_t pageCount) = 0;
    // Before a file is opened: the host may change the action or take the file itself.
    virtual bool QueryHost(const char16_t* path, uint32_t mode, uint32_t allowedActions, uint32_t* action) = 0;
    virtual void OnClosed() = 0;
};

class KOMDocumentManager : public KOSInterface {
public:
    virtual bool GetName(KOSString** out) = 0;
    virtual uint32_t GetFlags() = 0;
    virtual void Start(const char16_t* path, uint32_t startFlags, const KOM_DEVICE_KEY* device) = 0;
    virtual void Open(const char16_t* path, uint32_t mode) = 0;
    virtual bool Load(const char16_t* path) = 0;
    virtual bool Save(const char16_t* path) = 0;
    virtual bool GetFilePath(KOSString** out) = 0;
    virtual bool GetFileFolder(KOSString** out) = 0;
    virtual bool GetFileTitle(KOSString** out) = 0;
    virtual bool GetDocument(KOMDocumentObject** out) = 0;
    virtual bool IsModified() = 0;
    virtual bool GetPageTemplate(KOMPageObject** out) = 0;
    virtual bool GetSnapToGrid() = 0;
    virtual bool GetSnapToAngle() = 0;
    virtual bool GetDisplayGrid() = 0;
    virtual uint32_t GetGridSpacing() = 0;
    virtual bool GetViewGraphics(KOMView* view, KGSGraphics** out) = 0;
    virtual bool HasViewGraphics(KOMView* view) = 0;
    virtual void RemoveViewGraphics(KOMView* view) = 0;
    virtual bool TakeViewGraphicsDirty(KOMView* view) = 0;
    virtual bool GetHostWindow(KWSWindow** out) = 0;
    virtual void AddView(KOMView* view) = 0;
    virtual void RemoveView(KOMView* view) = 0;
    virtual void SetActiveView(KOMView* view) = 0;
    virtual bool GetActiveView(KOMView** out) = 0;
    virtual void AddControl(KOMControl* control) = 0;
    virtual void RemoveControl(KOMControl* control) = 0;
    virtual void AddDeclinedCommand(uint32_t command) = 0;
    virtual uint32_t GetDeclinedCommandCount() = 0;
    // `index` must be below GetDeclinedCommandCount.
    virtual uint32_t GetDeclinedCommand(uint32_t index) = 0;
    virtual void UpdateCommandStates(const uint32_t* commands, uint32_t count) = 0;
    // True when the active view, a host callback or the manager's own handler took the command
    // (and the handler succeeded).
    virtual bool ExecuteCommand(uint32_t command, const char16_t* parameter) = 0;
    // The caller sets `command` (and `withText` for list commands); false without an active view.
    virtual bool GetCommandState(KOM_COMMAND_STATE* state) = 0;
    virtual uint32_t DoDragDrop(KWSWindow* window, KWSClipboard* data, uint32_t allowedEffects) = 0;
    virtual bool GetDragWindow(KWSWindow** out) = 0;
    virtual void ConnectDevice(KCSDevice* device) = 0;
    virtual bool GetConnectedDevice(KCSDevice** out) = 0;
    virtual bool GetDevicePen(KOMObjectPen** out) = 0;
};
