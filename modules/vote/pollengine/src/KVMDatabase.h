// The gradebook database: the wrapper of the core's database with its statement cache
// (KDKDatabase), the owner that opens the file and prepares its schema (KVMDatabaseImpl), and the
// one recursive lock around every vote model operation.
#pragma once

#include <string>
#include <unordered_map>

#include "kdk/KDKPtr.h"
#include "kos/KOSDatabase.h"
#include "kos/KOSSystem.h"
#include "kos/KOSThread.h"

class KDKDatabase {
public:
    KDKDatabase() = default;
    KDKDatabase(const KDKDatabase&) = delete;
    KDKDatabase& operator=(const KDKDatabase&) = delete;
    // The cached statements go before the database.
    ~KDKDatabase() { Close(); }

    // Opens (or creates) the file through the root's database factory, engine "SQLITE".
    bool Open(const char16_t* path);
    void Close();
    KOSDatabase* Raw() const { return m_database.Get(); }

    // The prepared statement of exactly this text, prepared once and kept; one reference for the
    // caller, who resets it before letting go (under the database lock).
    bool Prepare(const char16_t* sql, KOSDatabaseQuery** out);
    // "SELECT <column> FROM <table> WHERE ID=?" bound to `id` and run; borrowed (the cache keeps
    // it), null when it cannot be prepared.
    KOSDatabaseQuery* SelectColumnById(const char16_t* column, const char16_t* table, uint32_t id);
    // "UPDATE <table> SET <column>=? WHERE ID=?" with the id bound at 1; borrowed, null on failure.
    KOSDatabaseQuery* PrepareUpdateById(const char16_t* table, const char16_t* column, uint32_t id);
    // "UPDATE <table> SET <column>=NULL WHERE ID=?", run and reset.
    bool SetNullById(const char16_t* table, const char16_t* column, uint32_t id);

private:
    KOSDatabaseQuery* Cached(const std::u16string& sql);

    KDKPtr<KOSDatabase> m_database;
    std::unordered_map<std::u16string, KDKPtr<KOSDatabaseQuery>> m_statements;
};

class KVMDatabaseImpl final {
public:
    KVMDatabaseImpl();
    ~KVMDatabaseImpl();
    KVMDatabaseImpl(const KVMDatabaseImpl&) = delete;
    KVMDatabaseImpl& operator=(const KVMDatabaseImpl&) = delete;

    // $XDG_DATA_HOME/kavra/vote/gradebook.db, created with its folders when missing.
    bool Open();
    // Opens `path`, sets write-ahead logging, and prepares the schema, the version and the
    // migration of a first-schema file as one transaction that no other process interleaves.
    bool OpenPath(const char16_t* path);
    // Prepares, runs and releases one statement on the raw database, not through the cache.
    bool Execute(const char16_t* sql);
    bool IsNewDatabase();
    bool CreateTables();
    // The stored version text; empty when there is none.
    std::u16string GetVersion();
    bool SetVersion();
    bool MigrateDatabase();

    KDKDatabase& Database() { return m_database; }
    void Lock() { if (m_lock.IsValid()) m_lock->Lock(); }
    void Unlock() { if (m_lock.IsValid()) m_lock->Unlock(); }

    // A nested write transaction (a savepoint): Begin, then Commit or Rollback. Events cast
    // inside wait in the manager until the outermost commit and are dropped by its rollback.
    bool BeginWrite();
    bool CommitWrite();
    void RollbackWrite();
    int WriteDepth() const { return m_writeDepth; }

private:
    KDKDatabase m_database;
    KDKPtr<KOSThreadSync> m_lock;
    int m_writeDepth = 0;
};

// The module-wide database owner; null outside the module's life.
extern KVMDatabaseImpl* KVMDatabase;

// Holds the database lock for a scope (recursive).
class KVMLock {
public:
    KVMLock() { if (KVMDatabase != nullptr) KVMDatabase->Lock(); }
    ~KVMLock() { if (KVMDatabase != nullptr) KVMDatabase->Unlock(); }
    KVMLock(const KVMLock&) = delete;
    KVMLock& operator=(const KVMLock&) = delete;
};

// A cached statement borrowed for a scope, reset when the scope ends.
class KVMStatement {
public:
    explicit KVMStatement(const char16_t* sql);
    explicit KVMStatement(KOSDatabaseQuery* borrowed) : m_query(borrowed) { if (m_query) m_query->AddRef(); }
    ~KVMStatement();
    KVMStatement(const KVMStatement&) = delete;
    KVMStatement& operator=(const KVMStatement&) = delete;
    explicit operator bool() const { return m_query != nullptr; }
    KOSDatabaseQuery* operator->() const { return m_query; }
    KOSDatabaseQuery* Get() const { return m_query; }

private:
    KOSDatabaseQuery* m_query = nullptr;
};

// Date texts of the database.
std::u16string KVMFormatDay(const KOS_DATETIME& date);

// What one session's average score is made of: the members present or tardy on its day without
// a stored score and the points they earned (`earnedRead` when there was a sum to read), its
// scorable weight, and its stored scores with the points each is out of.
struct KVMSessionFigures {
    int32_t present = 0;
    bool earnedRead = false;
    double earned = 0;
    bool weighted = false;
    double weight = 0;
    bool stored = false;
    int32_t storedCount = 0;
    double storedSum = 0;
    double possible = 0;
};
// The session's average score and points per counted student (left as they are when nobody
// counts); false when neither earned nor stored scores count.
bool KVMAverageOfSession(const KVMSessionFigures& figures, float* score, float* points);
std::u16string KVMFormatDateTime(const KOS_DATETIME& date);
// Reads "%hd-%hd-%hd %hd:%hd:%hd" (the time part may be missing) into a zeroed record; a text
// out of range gives a zero record.
KOS_DATETIME KVMParseDate(const char16_t* text);
