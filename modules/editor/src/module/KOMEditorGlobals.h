// The editor module's state, one per process: the services it obtained, the objects it made,
// the event numbers and the ids it registered. Initialize writes it (the message manager is
// made by Start and dropped by Stop); every other piece of the editor only reads it.
#pragma once

#include <cstdint>

#include "kdk/KDKPtr.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTools.h"
#include "kom/KOMMessageManager.h"
#include "kom/KOMSettingsManager.h"
#include "kom/KOMWindowManager.h"
#include "kom/KSARecoveryManager.h"

class KOMObjectFactory;
class KOMSerializerManager;
class KOMInkRecognitionManager;
class KICActivityWizardFactory;
class KOMMessageManagerImpl;
class KOMWindowManagerImpl;
class KOMCursorManager;
class KOMTextEditorImpl;

// The event types the editor listens to or casts, in the order their numbers are asked for.
enum KOMEditorEventType : uint32_t {
    KOM_EVENT_OBJECT_MODEL,
    KOM_EVENT_WINDOW,
    KOM_EVENT_DEVICE,
    KOM_EVENT_DEVICE_DATA,
    KOM_EVENT_DOCUMENT,
    KOM_EVENT_SETTINGS,
    KOM_EVENT_DEVICE_LIST,
    KOM_EVENT_MULTIMEDIA,
    KOM_EVENT_INTERACTIVE,
    KOM_EVENT_EDITOR_TOOLS,
    KOM_EVENT_APPLICATION,
    KOM_EVENT_TYPE_COUNT
};

struct KOMEditorState {
    uint32_t eventTypes[KOM_EVENT_TYPE_COUNT] = {};

    KDKPtr<KOMObjectFactory> objectFactory;
    KDKPtr<KOMSerializerManager> serializerManager;
    KDKPtr<KOMInkRecognitionManager> recognitionManager;
    KDKPtr<KICActivityWizardFactory> activityWizardFactory;

    KDKPtr<KOMSettingsManager> settingsManager;
    KDKPtr<KOMDeviceManager> deviceManager;
    KDKPtr<KOMWindowManagerImpl> windowManager;
    KDKPtr<KOMEditorTools> editorTools;
    KDKPtr<KOMClipboardManager> clipboardManager;
    KDKPtr<KOMObjectViewFactory> viewFactory;
    KDKPtr<KOMTextEditorImpl> textEditor;
    KDKPtr<KOMCursorManager> cursorManager;
    KDKPtr<KSARecoveryManager> recoveryManager;
    KDKPtr<KOMMessageManagerImpl> messageManager;

    uint32_t editorObjectType = 0;
    uint32_t namedIds[2] = {};
    uint16_t windowCommandIds[2] = {0xFFFF, 0xFFFF};
    uint32_t clipboardFormat = 0;
};

KOMEditorState& KOMEditorModule();

// The module's message manager with a reference of the caller's own, or null. Stop drops the
// module's on the thread that stops the module while windows may still be closing on theirs: code
// that can run then holds the manager through this for as long as it uses it.
KDKPtr<KOMMessageManagerImpl> KOMHeldMessageManager();
// Puts `manager` (adopted; may be null) in the module's place; the one there before is released
// after the swap.
void KOMReplaceMessageManager(KOMMessageManagerImpl* manager);

// The number of an event type, as KOSMakeEventCode wants it.
inline uint32_t KOMEventType(KOMEditorEventType type) { return KOMEditorModule().eventTypes[type]; }

// Asks the event factory for the numbers of the editor's event types, in their order.
void KOMResolveEditorEventTypes();
// Releases every object of the state and zeroes its values.
void KOMClearEditorModule();
