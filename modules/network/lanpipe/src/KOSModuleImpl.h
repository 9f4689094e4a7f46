// KOSModuleImpl: the module object of the network IO: it registers KNSNetworkIOFactory.
#pragma once

#include "KNSNetworkIOImpl.h"
#include "KNSServiceModule.h"

struct KNSNetworkIOTexts {
    static constexpr const char16_t* kName = u"Network IO";
    static constexpr const char16_t* kDescription = u"This module provides basic FTP and HTTP client and server capability.";
};

class KOSModuleImpl final
    : public KNSServiceModule<KNSNetworkIOFactoryImpl, KNSNetworkIOFactory, IID_KNSNetworkIOFactory, KNSNetworkIOTexts> {
public:
    using KNSServiceModule::KNSServiceModule;

private:
    ~KOSModuleImpl() override = default;
};
