// KOSSQLiteDatabaseImpl: a database over one SQLite connection (none while closed). Paths and SQL
// reach the engine as UTF-8.
//
// Every open sets up the connection the same way: full synchronous writes (a power loss cannot
// corrupt the file), UTF-16 storage of the texts of a new database, temporary tables in memory,
// foreign keys enforced, and a busy timeout under which the engine retries, with pauses, a
// statement that finds the file locked by another connection.
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSDatabase.h"

struct sqlite3;

class KOSSQLiteDatabaseImpl final : public KOSRefCounted<KOSDatabase> {
public:
    // How long a statement waits for a locked file before it fails.
    static constexpr uint32_t kDefaultBusyTimeoutMs = 5000;

    // An unopened database; null when it cannot be allocated.
    static KOSSQLiteDatabaseImpl* Create(uint32_t busyTimeoutMs = kDefaultBusyTimeoutMs);
    // Closes the connection.
    ~KOSSQLiteDatabaseImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool Open(const char16_t* path, uint32_t flags) override;
    bool Close() override;
    bool IsOpen() override { return m_connection != nullptr; }
    bool Prepare(const char16_t* sql, KOSDatabaseQuery** out) override;

    // The open connection; null while closed. Borrowed.
    sqlite3* Connection() const { return m_connection; }

private:
    explicit KOSSQLiteDatabaseImpl(uint32_t busyTimeoutMs) : m_busyTimeoutMs(busyTimeoutMs) {}

    sqlite3* m_connection = nullptr;
    const uint32_t m_busyTimeoutMs;
};
