// What another program may send the vote model over the bus: each input is a received
// notification record handed to the manager of a small gradebook. The first byte chooses whether
// the rest goes in as it is or cut or padded to the record's 40 bytes.
#include <cstdint>
#include <vector>

#include "KVMSmallGradebook.h"

namespace {

// Lives for the whole run.
KVMSmallGradebook* g_gradebook = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_gradebook = new KVMSmallGradebook("kavra-vote-fuzz", 3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::vector<uint8_t> record(data + 1, data + size);
    if (data[0] & 1) record.resize(40);
    KOSEvent* event = nullptr;
    if (KVMManager_->CreateNotificationEvent(record.data(), static_cast<uint32_t>(record.size()), &event) &&
        event != nullptr)
        event->Release();
    // The model must stay usable whatever arrived.
    float points = 0, weight = 0;
    g_gradebook->question->GetPoints(g_gradebook->roster[0], &points, &weight);
    KOSList* classes = nullptr;
    if (KVMManager_->GetClasses(&classes) && classes != nullptr) classes->Release();
    return 0;
}
