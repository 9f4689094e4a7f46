// What another process may send to the editor's message object: the first byte chooses a value
// id (0 to 7) for KOSMessageObjectCallback::SetValue, or (8 and up) a notification for
// CreateNotificationEvent; the rest are the received bytes. The message manager runs over a core
// of this process with its settings, tools and device manager, its message object a stand-in.
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "FakeMessageObject.h"
#include "KOMEditorGlobals.h"
#include "KOMDeviceManagerImpl.h"
#include "KOMEditorToolsImpl.h"
#include "KOMMessageManagerImpl.h"
#include "KOMSettingsManagerImpl.h"
#include "KOSCoreImpl.h"
#include "kpl/text.h"

namespace {

// Both live for the whole run.
KOSCoreImpl* g_core = nullptr;
KOMMessageManagerImpl* g_manager = nullptr;
FakeMessageFactory g_factory;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Everything the core writes stays in a folder of its own.
    std::string folder = "/tmp/kavra-message-fuzz.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) abort();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) setenv(name, folder.c_str(), 1);
    g_core = new KOSCoreImpl(2, kpl::FromUtf8(folder));
    KOSRoot* root = g_core->GetRoot();
    KDKConnectCore(root, nullptr);
    root->Release();
    if (!KDKEventFactory.IsValid() || !KDKObjectFactory.IsValid()) abort();
    KOMResolveEditorEventTypes();
    KOMEditorState& state = KOMEditorModule();
    state.settingsManager.Attach(KOMSettingsManagerImpl::Create());
    state.editorTools.Attach(KOMEditorToolsImpl::Create());
    state.deviceManager.Attach(KOMDeviceManagerImpl::Create());
    state.messageManager.Attach(KOMMessageManagerImpl::Create(1, &g_factory));
    g_manager = state.messageManager.Get();
    if (g_manager == nullptr) abort();
    g_manager->processRunning = [](uint32_t) { return true; };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint32_t selector = data[0];
    const uint8_t* bytes = data + 1;
    const auto length = static_cast<uint32_t>(size - 1);
    if (selector < 8) {
        // Value 0 reloads the recent files from the registry: the same path every time.
        if (selector != 0) g_manager->SetValue(selector, bytes, length);
    } else {
        KOSEvent* event = nullptr;
        if (g_manager->CreateNotificationEvent(bytes, length, &event) && event != nullptr) event->Release();
    }
    // Forget what would have been sent and cast, so that nothing grows from run to run.
    g_factory.object->sent.clear();
    while (g_factory.object->NextCast().IsValid()) {
    }
    return 0;
}
