// What another program may send the vote settings over the bus: the first byte chooses the value
// id (0 to 5), the rest is the block given to SetValue and, as a notification record, to
// CreateNotificationEvent. The object keeps its values off the bus.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KVMMessageObject.h"
#include "PollScreenFuzzCore.h"
#include "kpl/text.h"

namespace {

KVMMessageObject* g_settings = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartPollScreenFuzzCore("vote-settings-fuzz");
    g_settings = new KVMMessageObject(false, 7, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint32_t id = data[0] % 6;
    const auto rest = static_cast<uint32_t>(size - 1);
    // A copy of exactly the block's size, so that a read past its end is caught.
    auto* block = static_cast<uint8_t*>(malloc(rest > 0 ? rest : 1));
    if (rest > 0) memcpy(block, data + 1, rest);
    g_settings->SetValue(id, block, rest);
    KOSEvent* event = nullptr;
    if (g_settings->CreateNotificationEvent(block, rest, &event) && event != nullptr) event->Release();
    free(block);
    for (uint32_t value = 0; value < 5; ++value) {
        KOSData* out = nullptr;
        if (g_settings->GetValue(value, &out) && out != nullptr) out->Release();
    }
    return 0;
}
