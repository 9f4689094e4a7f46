// KOSModuleImpl: the module object of the network services: it registers KNSNetworkServices.
#pragma once

#include "KNSNetworkServicesImpl.h"
#include "KNSServiceModule.h"

struct KNSNetworkServicesTexts {
    static constexpr const char16_t* kName = u"Network Services";
    static constexpr const char16_t* kDescription =
        u"This module provides basic network services like name resolution and host IP addresses.";
};

class KOSModuleImpl final
    : public KNSServiceModule<KNSNetworkServicesImpl, KNSNetworkServices, IID_KNSNetworkServices, KNSNetworkServicesTexts> {
public:
    using KNSServiceModule::KNSServiceModule;

private:
    ~KOSModuleImpl() override = default;
};
