// Feeds arbitrary bytes to the tablet manager as a stream of reports of up to 8 bytes (pen,
// express key or any other id): nothing may read past a report, and every mouse call must land
// on the monitor's span with a button key or none.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KSATabletManagerImpl.h"
#include "kdk/KDKCore.h"

namespace {

class FuzzPointer final : public KSATabletPointer {
public:
    KOSRECT GetPrimaryMonitorRect() override { return {0, 0, 1920, 1080}; }
    void SendMouseDown(uint8_t key, float x, float y) override { Check(key, x, y); }
    void SendMouseUp(uint8_t key, float x, float y) override { Check(key, x, y); }
    void SendMouseMove(uint8_t key, float x, float y) override { Check(key, x, y); }

private:
    static void Check(uint8_t key, float x, float y)
    {
        // 65535 / 16000 of the width at most; no key but the two buttons and none.
        if (key != 0 && key != KSA_KEY_LEFT_BUTTON && key != KSA_KEY_RIGHT_BUTTON) abort();
        if (!(x >= 0 && x <= 1920 * 65535.0f / 16000 + 1) || !(y >= 0 && y <= 1080 * 65535.0f / 12000 + 1)) abort();
    }
};

FuzzPointer g_pointer;
KSATabletManagerImpl* g_manager = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
    g_manager = KSATabletManagerImpl::Create(&g_pointer, KDKEventFactory->GetEventType(&KSA_EVENT_TYPE_TABLET), {},
                                             false);
    return g_manager != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each report in a buffer of its own size, so that a read past it is seen.
    for (size_t at = 0; at < size; at += KSA_TABLET_INPUT_LENGTH) {
        const size_t length = std::min<size_t>(KSA_TABLET_INPUT_LENGTH, size - at);
        std::vector<uint8_t> report(data + at, data + at + length);
        g_manager->OnReport(report.data(), static_cast<uint32_t>(report.size()));
    }
    return 0;
}
