#include "KOSSQLiteDatabaseImpl.h"

#include <climits>
#include <new>
#include <string>

#include <sqlite3.h>

#include "KOSCoreGlobals.h"
#include "KOSSQLiteDatabaseQueryImpl.h"
#include "kpl/text.h"

namespace {

// Run on every open, in this order; their results are not checked (a file that is not a
// database fails at its first statement instead). synchronous=FULL: the journal and the file
// are flushed at every commit, so a power loss never leaves a corrupted database. The encoding
// is quoted: unquoted, UTF-16 reads as an expression and the pragma fails. It takes effect only
// on a new database.
constexpr const char* kSetUp[] = {
    "PRAGMA synchronous=FULL",
    "PRAGMA encoding='UTF-16'",
    "PRAGMA temp_store=MEMORY",
    "PRAGMA foreign_keys=ON",
};

} // namespace

KOSSQLiteDatabaseImpl* KOSSQLiteDatabaseImpl::Create(uint32_t busyTimeoutMs)
{
    return new (std::nothrow) KOSSQLiteDatabaseImpl(busyTimeoutMs);
}

KOSSQLiteDatabaseImpl::~KOSSQLiteDatabaseImpl()
{
    if (m_connection != nullptr) Close();
}

bool KOSSQLiteDatabaseImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSDatabase, IID_KOSInterface);
}

bool KOSSQLiteDatabaseImpl::Open(const char16_t* path, uint32_t /*flags*/)
{
    // Opening again would lose the connection and leave its queries on it.
    if (m_connection != nullptr) return false;
    std::string name;
    try {
        if (path != nullptr && !kpl::Utf16ToUtf8(path, name)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The file is created with the engine's default permissions less the umask, like any
    // document the user saves.
    sqlite3* connection = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // The engine hands back a connection with most failures; it is of no use.
        sqlite3_close(connection);
        return false;
    }
    sqlite3_busy_timeout(connection, static_cast<int>(m_busyTimeoutMs > INT_MAX ? INT_MAX : m_busyTimeoutMs));
    for (const char* pragma : kSetUp) sqlite3_exec(connection, pragma, nullptr, nullptr, nullptr);
    m_connection = connection;
    return true;
}

bool KOSSQLiteDatabaseImpl::Close()
{
    if (m_connection == nullptr) return false;
    if (sqlite3_close(m_connection) == SQLITE_OK) {
        m_connection = nullptr;
        return true;
    }
    // Queries of this connection are alive. The engine lets the connection go once the last of
    // their statements is finalized; until then they answer as queries without a statement.
    KOS_LOG("KOSSQLiteDatabaseImpl", 115, "KOSSQLiteDatabaseImpl::Close", KOS_LOG_FAILURE, this,
            u"KOSSQLiteDatabaseImpl::Close Error: %hs\n", sqlite3_errmsg(m_connection));
    sqlite3_close_v2(m_connection);
    m_connection = nullptr;
    return false;
}

bool KOSSQLiteDatabaseImpl::Prepare(const char16_t* sql, KOSDatabaseQuery** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KOSSQLiteDatabaseQueryImpl* query = KOSSQLiteDatabaseQueryImpl::Create(this, sql);
    if (query == nullptr) return false;
    if (!query->Prepare()) {
        query->Release();
        return false;
    }
    *out = query;
    return true;
}
