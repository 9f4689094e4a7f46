// KOSSQLiteDatabaseFactoryImpl: the engine factory of SQLite databases, registered with the
// database manager as "SQLITE".
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSDatabase.h"

class KOSSQLiteDatabaseFactoryImpl final : public KOSRefCounted<KOSDatabaseFactoryImpl, KOSAtomicCount> {
public:
    // Null when it cannot be allocated.
    static KOSSQLiteDatabaseFactoryImpl* Create();

    // Answers IID_KOSInterface only: an engine factory is not a KOSDatabaseFactory, whose
    // CreateDatabase takes an engine name.
    bool QueryInterface(const GUID* id, void** out) override;
    // An unopened KOSSQLiteDatabaseImpl.
    bool CreateDatabase(KOSDatabase** out) override;

private:
    KOSSQLiteDatabaseFactoryImpl() = default;
};
