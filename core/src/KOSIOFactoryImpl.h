// KOSIOFactoryImpl: the core service that makes streams. It holds no state, so it may be called
// from any thread; its count is atomic.
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSIO.h"

class KOSIOFactoryImpl final : public KOSRefCounted<KOSIOFactory, KOSAtomicCount> {
public:
    // Null when it cannot be allocated.
    static KOSIOFactoryImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override;
    bool CreateFileIO(KOSIO** out) override;
    // A closed serial port stream (KOSSerialIOImpl).
    bool CreateSerialIO(KOSSerialIO** out) override;
    bool CreateZipFileIO(KOSZipFileIO** out) override;
    bool CreateByteOrderIO(KOSIO* inner, uint32_t byteOrder, KOSIO** out) override;
    bool CreateMemoryIO(KOSIO** out) override;
    bool CreateReservedIO(KOSIO** out) override { return false; }

private:
    KOSIOFactoryImpl() = default;
};
