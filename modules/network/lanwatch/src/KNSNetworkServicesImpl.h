// KNSNetworkServicesImpl: the network services over getaddrinfo and the core's TCP sockets.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "kns/KNSNetworkServices.h"

class KNSNetworkServicesImpl final : public KNSNetworkServices {
public:
    KNSNetworkServicesImpl() = default;

    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool ResolveAddress(const char16_t* host, uint32_t* address) override;
    bool AddressToString(uint32_t address, KOSString** out) override;
    bool GetLocalAddresses(KOSArray** out, bool unused) override;
    bool GetHostName(KOSString** out) override;
    bool ResolveUrlHost(const char16_t* url, uint32_t* address) override;
    uint8_t TestConnection(const char16_t* host, uint16_t port, uint32_t timeoutMs) override;

    // The IPv4 addresses of `name` in look-up order (host order), 127.0.0.1 left out; empty when
    // the look-up fails.
    static std::vector<uint32_t> LookUp(const std::string& name);

private:
    ~KNSNetworkServicesImpl() = default;
    std::atomic<uint32_t> m_count{1};
};
