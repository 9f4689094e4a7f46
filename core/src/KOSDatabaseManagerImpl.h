// KOSDatabaseManagerImpl: the core service that makes databases. It keeps the engine table, engine
// name (compared exactly) to engine factory, and registers the SQLite engine as "SQLITE" when it
// is made. It is shared by every thread of the process: its count is atomic and a lock guards the
// table.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSDatabase.h"

class KOSDatabaseManagerImpl final : public KOSDatabaseFactory, public KOSDatabaseManager {
public:
    // The manager with the SQLite engine registered; one reference to the caller. Null when it
    // cannot be allocated. Its KOSDatabaseFactory is reached through QueryInterface.
    static KOSDatabaseManagerImpl* Create();

    uint32_t AddRef() override;
    uint32_t Release() override;
    // Answers IID_KOSDatabaseFactory, IID_KOSDatabaseManager and IID_KOSInterface (the
    // KOSDatabaseManager part).
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSDatabaseFactory
    bool CreateDatabase(const char16_t* engine, KOSDatabase** out) override;
    // KOSDatabaseManager
    bool RegisterFactory(const char16_t* engine, KOSDatabaseFactoryImpl* factory) override;
    bool UnregisterFactory(const char16_t* engine) override;

private:
    KOSDatabaseManagerImpl() = default;
    ~KOSDatabaseManagerImpl() override = default;

    KOSAtomicCount m_refCount;
    std::mutex m_lock;
    std::map<std::u16string, KOSRef<KOSDatabaseFactoryImpl>, std::less<>> m_engines;
};
