// KOSSocketFactoryImpl: the core service that makes sockets and socket streams. It holds no
// state, so it may be called from any thread; its count is atomic.
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSSocket.h"

class KOSSocketFactoryImpl final : public KOSRefCounted<KOSSocketFactory, KOSAtomicCount> {
public:
    // Null when it cannot be allocated.
    static KOSSocketFactoryImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override;
    bool CreateTcpSocket(KOSSocket** out) override;
    bool CreateUdpSocket(KOSSocket** out) override;
    bool CreateSocketIO(KOSSocket* socket, KOSIO** out) override;

private:
    KOSSocketFactoryImpl() = default;
};
