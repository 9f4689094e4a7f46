// KOSServiceFactoryImpl: makes services, each registered with the service manager.
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSService.h"

class KOSServiceFactoryImpl final : public KOSRefCounted<KOSServiceFactory, KOSAtomicCount> {
public:
    static KOSServiceFactoryImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override;
    bool CreateService(const char16_t* name, const char16_t* description, KOSServiceCallback* callback,
                       uint32_t state, KOSService** out) override;

private:
    KOSServiceFactoryImpl() = default;
};
