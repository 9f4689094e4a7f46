#include "KOMEditorGlobals.h"

#include <mutex>

#include "KOMCursorManager.h"
#include "KOMMessageManagerImpl.h"
#include "KOMTextEditorImpl.h"
#include "KOMWindowManagerImpl.h"
#include "kic/KICActivityWizard.h"
#include "kdk/KDKCore.h"
#include "kom/KMSMultimediaInterfaces.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kws/KWSWindowEvents.h"

KOMEditorState& KOMEditorModule()
{
    static KOMEditorState state;
    return state;
}

namespace {
std::mutex g_messageManagerLock;
} // namespace

KDKPtr<KOMMessageManagerImpl> KOMHeldMessageManager()
{
    std::lock_guard hold(g_messageManagerLock);
    return KOMEditorModule().messageManager;
}

void KOMReplaceMessageManager(KOMMessageManagerImpl* manager)
{
    KDKPtr<KOMMessageManagerImpl> old;
    {
        std::lock_guard hold(g_messageManagerLock);
        old = KOMEditorModule().messageManager;
        KOMEditorModule().messageManager.Attach(manager);
    }
}

namespace {

// Event types of other subsystems the editor listens to.
KOS_DEFINE_ID(kDeviceEventType, "{EDA8D4B1-7E56-4965-8512-72C30E6D059E}");
KOS_DEFINE_ID(kDeviceDataEventType, "{6D51DAEC-4CC0-4DFF-B014-5B4B8CB84C31}");
KOS_DEFINE_ID(kInteractiveEventType, "{C6B0B12A-AEF8-4BF8-8EAC-BD8EF638131B}");

} // namespace

void KOMResolveEditorEventTypes()
{
    if (!KDKEventFactory.IsValid()) return;
    const GUID* types[KOM_EVENT_TYPE_COUNT] = {
        &KOM_EVENT_TYPE_OBJECT_MODEL, &KWS_EVENT_TYPE_WINDOW,      &kDeviceEventType,
        &kDeviceDataEventType,        &KOM_EVENT_TYPE_DOCUMENT,    &KOM_EVENT_TYPE_SETTINGS,
        &KOM_EVENT_TYPE_DEVICE_LIST,  &KMS_EVENT_TYPE_MULTIMEDIA,  &kInteractiveEventType,
        &KOM_EVENT_TYPE_EDITOR_TOOLS, &KOS_EVENT_TYPE_APPLICATION};
    for (uint32_t i = 0; i < KOM_EVENT_TYPE_COUNT; ++i)
        KOMEditorModule().eventTypes[i] = KDKEventFactory->GetEventType(types[i]);
}

void KOMClearEditorModule() { KOMEditorModule() = KOMEditorState{}; }
