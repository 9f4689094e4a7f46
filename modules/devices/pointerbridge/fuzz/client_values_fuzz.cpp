// What the system process may send to a program's interactive manager: the first byte chooses a
// value id (0 to 5) for KOSMessageObjectCallback::SetValue, or (6 and up) a notification for
// CreateNotificationEvent; the rest are the received bytes. The manager runs over a core of this
// process, its message object a stand-in.
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "FakeMessageObject.h"
#include "KISManagerClient.h"
#include "KOSCoreImpl.h"
#include "kpl/text.h"

namespace {

// Both live for the whole run.
KOSCoreImpl* g_core = nullptr;
KISManagerClient* g_client = nullptr;
FakeMessageFactory g_factory;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Everything the core writes stays in a folder of its own.
    std::string folder = "/tmp/kavra-interactive-fuzz.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) abort();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) setenv(name, folder.c_str(), 1);
    g_core = new KOSCoreImpl(2, kpl::FromUtf8(folder));
    KOSRoot* root = g_core->GetRoot();
    KDKConnectCore(root, nullptr);
    root->Release();
    if (!KDKEventFactory.IsValid() || !KDKObjectFactory.IsValid()) abort();
    g_client = KISManagerClient::Create();
    if (g_client == nullptr || !g_client->Start(&g_factory)) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint32_t selector = data[0];
    const uint8_t* bytes = data + 1;
    const auto length = static_cast<uint32_t>(size - 1);
    if (selector < 6) {
        g_client->SetValue(selector, bytes, length);
    } else if (selector < 8) {
        KOSEvent* event = nullptr;
        if (g_client->CreateNotificationEvent(bytes, length, &event) && event != nullptr) event->Release();
    } else {
        g_client->OnDisconnected();
    }
    // The state must stay readable whatever arrived.
    KCSDevice* device = nullptr;
    if (g_client->GetDevice(&device) && device != nullptr) device->Release();
    g_client->GetMonitor();
    g_client->GetScale();
    g_factory.object->sent.clear();
    while (g_factory.object->NextCast().IsValid()) {
    }
    return 0;
}
