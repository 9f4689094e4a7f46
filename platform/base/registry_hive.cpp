#include "registry_hive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "kpl/text.h"

namespace kpl::reg {

namespace {

constexpr int kBusyTimeoutMs = 30000;
constexpr int64_t kApplicationId = 0x4B524547; // "KREG"
constexpr int64_t kSchemaVersion = 1;

const char* const kStmtSql[] = {
    "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2",
    "SELECT 1 FROM keys WHERE id = ?1",
    "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM keys WHERE id = ?1",
    "DELETE FROM vals WHERE key = ?1",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2",
    "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2",
    ("INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
     "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data"),
    "DELETE FROM vals WHERE key = ?1 AND folded = ?2",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2",
};

const char kSchemaSql[] =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name BLOB NOT NULL, folded BLOB NOT NULL, UNIQUE(parent, folded));"
    "CREATE TABLE vals(key INTEGER NOT NULL, name BLOB NOT NULL, folded BLOB NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, folded));"
    "INSERT INTO keys(id, parent, name, folded) VALUES(1, 0, x'', x'');"
    "PRAGMA application_id = 1263682887;"
    "PRAGMA user_version = 1;";
static_assert(kApplicationId == 1263682887);

LSTATUS FromSqlite(int rc)
{
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_TIMEOUT;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG:
        return ERROR_INVALID_PARAMETER;
    case SQLITE_NOTADB:
        return ERROR_BADDB;
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_CONSTRAINT:
        return ERROR_REGISTRY_CORRUPT;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

LSTATUS FromErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case ELOOP:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_CANTOPEN;
    }
}

// Names are stored big-endian so that byte order equals unit order.
std::string ToBlob(std::u16string_view text)
{
    std::string blob(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        blob[2 * i] = static_cast<char>(text[i] >> 8);
        blob[2 * i + 1] = static_cast<char>(text[i] & 0xFF);
    }
    return blob;
}

std::string FoldedBlob(std::u16string_view text) { return ToBlob(ToLower16(text)); }

bool FromBlob(sqlite3_stmt* stmt, int column, size_t minUnits, size_t maxUnits, std::u16string& out)
{
    if (sqlite3_column_type(stmt, column) != SQLITE_BLOB) return false;
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    if (size < 0 || size % 2 != 0) return false;
    const size_t units = static_cast<size_t>(size) / 2;
    if (units < minUnits || units > maxUnits || (units > 0 && !bytes)) return false;
    out.resize(units);
    for (size_t i = 0; i < units; ++i) {
        const auto unit = static_cast<char16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        if (unit == 0) return false;
        out[i] = unit;
    }
    return true;
}

// Makes the missing folders of `dir` with `mode` (umask not applied).
LSTATUS MakeFolders(const std::string& dir, mode_t mode)
{
    struct stat st {};
    if (dir.empty() || (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return ERROR_SUCCESS;
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        const std::string prefix = dir.substr(0, pos);
        if (mkdir(prefix.c_str(), mode) == 0) {
            if (chmod(prefix.c_str(), mode) != 0) return FromErrno(errno);
        } else if (errno == EEXIST) {
            if (stat(prefix.c_str(), &st) != 0) return FromErrno(errno);
            if (!S_ISDIR(st.st_mode)) return ERROR_CANTOPEN;
        } else {
            return FromErrno(errno);
        }
    }
    return ERROR_SUCCESS;
}

bool ColumnU32(sqlite3_stmt* stmt, int column, uint32_t& out)
{
    if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) return false;
    const sqlite3_int64 v = sqlite3_column_int64(stmt, column);
    if (v < 0 || v > 0xFFFFFFFF) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

} // namespace

// A cached statement borrowed for one use: bound, stepped, then reset on destruction.
class Hive::Query {
public:
    explicit Query(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~Query()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Int(int index, int64_t value)
    {
        Note(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    // The bytes must outlive the query. A null pointer would bind NULL, so empty data binds "".
    Query& Blob(int index, const void* data, uint64_t size)
    {
        Note(sqlite3_bind_blob64(m_stmt, index, size ? data : "", size, SQLITE_STATIC));
        return *this;
    }
    Query& Blob(int index, const std::string& bytes) { return Blob(index, bytes.data(), bytes.size()); }

    // SQLITE_ROW, SQLITE_DONE or an error code (a binding error included).
    int Step() { return m_bindError != SQLITE_OK ? m_bindError : sqlite3_step(m_stmt); }
    sqlite3_stmt* get() const { return m_stmt; }

private:
    void Note(int rc)
    {
        if (m_bindError == SQLITE_OK) m_bindError = rc;
    }
    sqlite3_stmt* m_stmt;
    int m_bindError = SQLITE_OK;
};

// Holds the hive lock and one transaction, rolled back unless committed.
class Hive::Transaction {
public:
    enum class Mode { Read, Write };
    Transaction(Hive& hive, Mode mode) : m_hive(hive), m_lock(hive.m_mutex)
    {
        m_status = hive.Open();
        if (m_status != ERROR_SUCCESS) return;
        const int rc = sqlite3_exec(hive.m_db, mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN",
                                    nullptr, nullptr, nullptr);
        m_status = FromSqlite(rc);
        m_open = rc == SQLITE_OK;
    }
    ~Transaction()
    {
        if (m_open) sqlite3_exec(m_hive.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    LSTATUS status() const { return m_status; }
    // Commits when `result` is success; otherwise the destructor rolls back. Returns the result.
    LSTATUS Finish(LSTATUS result)
    {
        if (result != ERROR_SUCCESS) return result;
        const int rc = sqlite3_exec(m_hive.m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) m_open = false;
        return FromSqlite(rc);
    }

private:
    Hive& m_hive;
    std::lock_guard<std::mutex> m_lock;
    LSTATUS m_status = ERROR_SUCCESS;
    bool m_open = false;
};

Hive::Hive(std::string path, HiveKind kind) : m_path(std::move(path)), m_kind(kind) {}

Hive::~Hive()
{
    if (m_pid == getpid()) {
        for (sqlite3_stmt* stmt : m_stmts) sqlite3_finalize(stmt);
        sqlite3_close(m_db);
    }
}

// A connection inherited through fork() belongs to the parent: it is dropped unused (SQLite's
// state for it describes the parent's locks) and this process opens its own.
void Hive::Abandon()
{
    m_db = nullptr;
    for (sqlite3_stmt*& stmt : m_stmts) stmt = nullptr;
}

LSTATUS Hive::PrepareFile() const
{
    const bool user = m_kind == HiveKind::User;
    const size_t slash = m_path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const LSTATUS rc = MakeFolders(m_path.substr(0, slash), user ? 0700 : 0755);
        if (rc != ERROR_SUCCESS) return rc;
    }
    // Create the file ourselves so that its mode is exact and a planted link is never followed.
    const mode_t mode = user ? 0600 : 0644;
    int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
        const bool ok = fchmod(fd, mode) == 0;
        const int error = errno;
        close(fd);
        return ok ? ERROR_SUCCESS : FromErrno(error);
    }
    if (errno != EEXIST) return FromErrno(errno);
    fd = open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular ? ERROR_SUCCESS : ERROR_CANTOPEN;
}

LSTATUS Hive::Open()
{
    if (m_db && m_pid != getpid()) Abandon();
    if (m_db) return ERROR_SUCCESS;

    LSTATUS status = PrepareFile();
    if (status != ERROR_SUCCESS) return status;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(m_path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return FromSqlite(rc);
    }
    m_db = db;
    m_pid = getpid();
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    UseWriteAheadLog();

    static_assert(std::size(kStmtSql) == kStmtCount);
    status = InitSchema();
    for (int i = 0; status == ERROR_SUCCESS && i < kStmtCount; ++i) {
        rc = sqlite3_prepare_v3(db, kStmtSql[i], -1, SQLITE_PREPARE_PERSISTENT, &m_stmts[i], nullptr);
        // A database of ours whose tables do not have the expected shape.
        if (rc != SQLITE_OK) status = (rc & 0xFF) == SQLITE_ERROR ? ERROR_BADDB : FromSqlite(rc);
    }
    if (status != ERROR_SUCCESS) {
        for (sqlite3_stmt*& stmt : m_stmts) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
        sqlite3_close(db);
        m_db = nullptr;
    }
    return status;
}

// Every value written is its own transaction, and a rollback journal syncs the disk two or three
// times for each: saving one device's settings waited on dozens of syncs. A write-ahead log with
// normal syncing keeps the hive consistent after a crash and syncs only when the log is folded
// back into the file; the last writes before a power cut may be lost, as with a lazily flushed
// settings store. The log and its index are kept after the last connection closes, so that a
// user who may only read the hive can still open it. A connection that cannot switch (read-only,
// or the hive busy) keeps the file's mode, which stays correct either way.
void Hive::UseWriteAheadLog()
{
    int persist = 1;
    sqlite3_file_control(m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    if (sqlite3_db_readonly(m_db, "main") == 0)
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
}

LSTATUS Hive::InitSchema()
{
    // Returns true when the header marks a hive of ours, false for an empty database; anything
    // else is not a hive.
    auto readHeader = [this](bool& ours, bool& empty) -> int {
        int64_t values[3] = {};
        const char* const sql[3] = {"PRAGMA application_id", "PRAGMA user_version",
                                    "SELECT count(*) FROM sqlite_master"};
        for (int i = 0; i < 3; ++i) {
            sqlite3_stmt* stmt = nullptr;
            int rc = sqlite3_prepare_v2(m_db, sql[i], -1, &stmt, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) values[i] = sqlite3_column_int64(stmt, 0);
            sqlite3_finalize(stmt);
            if (rc != SQLITE_ROW) return rc;
        }
        ours = values[0] == kApplicationId && values[1] == kSchemaVersion;
        empty = values[0] == 0 && values[1] == 0 && values[2] == 0;
        return SQLITE_OK;
    };

    bool ours = false, empty = false;
    int rc = readHeader(ours, empty);
    if (rc != SQLITE_OK) return FromSqlite(rc);
    if (ours) return ERROR_SUCCESS;
    if (!empty) return ERROR_BADDB;

    // A new hive: another process may be initialising it too, so check again under the lock.
    rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return FromSqlite(rc);
    rc = readHeader(ours, empty);
    if (rc == SQLITE_OK && !ours) {
        rc = empty ? sqlite3_exec(m_db, kSchemaSql, nullptr, nullptr, nullptr) : SQLITE_NOTADB;
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return FromSqlite(rc);
}

LSTATUS Hive::CheckKey(int64_t key)
{
    Query q(m_stmts[kKeyExists]);
    const int rc = q.Int(1, key).Step();
    if (rc == SQLITE_ROW) return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : FromSqlite(rc);
}

// Follows `levels` from `key` as far as they exist: `matched` levels were found, `found` is the
// last key reached.
LSTATUS Hive::Walk(int64_t key, const std::vector<std::u16string>& levels, int64_t& found,
                   size_t& matched)
{
    LSTATUS status = CheckKey(key);
    if (status != ERROR_SUCCESS) return status;
    found = key;
    for (matched = 0; matched < levels.size(); ++matched) {
        const std::string folded = FoldedBlob(levels[matched]);
        Query q(m_stmts[kFindChild]);
        const int rc = q.Int(1, found).Blob(2, folded).Step();
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return FromSqlite(rc);
        found = sqlite3_column_int64(q.get(), 0);
    }
    return ERROR_SUCCESS;
}

LSTATUS Hive::FindKey(int64_t key, const std::vector<std::u16string>& levels, bool create,
                      bool mayCreate, int64_t& found, bool& created)
{
    created = false;
    size_t matched = 0;
    {
        // Opening an existing key only reads, so it works in a hive the caller cannot write.
        Transaction t(*this, Transaction::Mode::Read);
        if (t.status() != ERROR_SUCCESS) return t.status();
        LSTATUS status = Walk(key, levels, found, matched);
        if (status != ERROR_SUCCESS || matched == levels.size()) return t.Finish(status);
        if (!create) return ERROR_FILE_NOT_FOUND;
        if (!mayCreate) return ERROR_ACCESS_DENIED;
    }
    Transaction t(*this, Transaction::Mode::Write);
    if (t.status() != ERROR_SUCCESS) return t.status();
    LSTATUS status = Walk(key, levels, found, matched);
    for (; status == ERROR_SUCCESS && matched < levels.size(); ++matched) {
        const std::string name = ToBlob(levels[matched]);
        const std::string folded = FoldedBlob(levels[matched]);
        Query q(m_stmts[kAddKey]);
        const int rc = q.Int(1, found).Blob(2, name).Blob(3, folded).Step();
        if (rc != SQLITE_DONE) status = FromSqlite(rc);
        found = sqlite3_last_insert_rowid(m_db);
        created = true;
    }
    status = t.Finish(status);
    if (status != ERROR_SUCCESS) created = false;
    return status;
}

LSTATUS Hive::DeleteKey(int64_t key, const std::vector<std::u16string>& levels)
{
    Transaction t(*this, Transaction::Mode::Write);
    if (t.status() != ERROR_SUCCESS) return t.status();
    int64_t target = 0;
    size_t matched = 0;
    LSTATUS status = Walk(key, levels, target, matched);
    if (status != ERROR_SUCCESS) return status;
    if (matched < levels.size()) return ERROR_FILE_NOT_FOUND;
    if (target == kRootKey) return ERROR_ACCESS_DENIED;
    {
        Query q(m_stmts[kHasChild]);
        const int rc = q.Int(1, target).Step();
        if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
        if (rc != SQLITE_DONE) return FromSqlite(rc);
    }
    for (Stmt stmt : {kDropValues, kDropKey}) {
        Query q(m_stmts[stmt]);
        const int rc = q.Int(1, target).Step();
        if (rc != SQLITE_DONE) return FromSqlite(rc);
    }
    return t.Finish(ERROR_SUCCESS);
}

LSTATUS Hive::EnumKey(int64_t key, uint32_t index, std::u16string& name)
{
    Transaction t(*this, Transaction::Mode::Read);
    if (t.status() != ERROR_SUCCESS) return t.status();
    LSTATUS status = CheckKey(key);
    if (status != ERROR_SUCCESS) return status;
    Query q(m_stmts[kEnumKey]);
    const int rc = q.Int(1, key).Int(2, index).Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    if (!FromBlob(q.get(), 0, 1, kRegMaxKeyName, name)) return ERROR_REGISTRY_CORRUPT;
    return t.Finish(ERROR_SUCCESS);
}

LSTATUS Hive::SetValue(int64_t key, std::u16string_view name, uint32_t type, const void* data,
                       uint32_t size)
{
    return SetValues(key, {ValueWrite{name, type, data, size}});
}

LSTATUS Hive::SetValues(int64_t key, const std::vector<ValueWrite>& values)
{
    Transaction t(*this, Transaction::Mode::Write);
    if (t.status() != ERROR_SUCCESS) return t.status();
    LSTATUS status = CheckKey(key);
    if (status != ERROR_SUCCESS) return status;
    for (const ValueWrite& value : values) {
        const std::string blob = ToBlob(value.name);
        const std::string folded = FoldedBlob(value.name);
        Query q(m_stmts[kPutValue]);
        const int rc = q.Int(1, key).Blob(2, blob).Blob(3, folded).Int(4, value.type).Blob(5, value.data, value.size).Step();
        if (rc != SQLITE_DONE) return FromSqlite(rc);
    }
    return t.Finish(ERROR_SUCCESS);
}

LSTATUS Hive::ReadValue(sqlite3_stmt* stmt, int typeColumn, ValueRead& value)
{
    const int dataColumn = typeColumn + 1;
    if (!ColumnU32(stmt, typeColumn, value.type) || sqlite3_column_type(stmt, dataColumn) != SQLITE_BLOB)
        return ERROR_REGISTRY_CORRUPT;
    const void* bytes = sqlite3_column_blob(stmt, dataColumn);
    const int size = sqlite3_column_bytes(stmt, dataColumn);
    if (size < 0) return ERROR_REGISTRY_CORRUPT;
    if (size > 0 && !bytes) return ERROR_NOT_ENOUGH_MEMORY;
    value.size = static_cast<uint32_t>(size);
    value.copied = value.buffer && value.capacity >= value.size;
    if (value.copied && size > 0) std::memcpy(value.buffer, bytes, value.size);
    return ERROR_SUCCESS;
}

LSTATUS Hive::QueryValue(int64_t key, std::u16string_view name, ValueRead& value)
{
    Transaction t(*this, Transaction::Mode::Read);
    if (t.status() != ERROR_SUCCESS) return t.status();
    LSTATUS status = CheckKey(key);
    if (status != ERROR_SUCCESS) return status;
    const std::string folded = FoldedBlob(name);
    Query q(m_stmts[kGetValue]);
    const int rc = q.Int(1, key).Blob(2, folded).Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    status = ReadValue(q.get(), 0, value);
    return t.Finish(status);
}

LSTATUS Hive::EnumValue(int64_t key, uint32_t index, std::u16string& name, ValueRead& value)
{
    Transaction t(*this, Transaction::Mode::Read);
    if (t.status() != ERROR_SUCCESS) return t.status();
    LSTATUS status = CheckKey(key);
    if (status != ERROR_SUCCESS) return status;
    Query q(m_stmts[kEnumValue]);
    const int rc = q.Int(1, key).Int(2, index).Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    if (!FromBlob(q.get(), 0, 0, kRegMaxValueName, name)) return ERROR_REGISTRY_CORRUPT;
    status = ReadValue(q.get(), 1, value);
    return t.Finish(status);
}

LSTATUS Hive::DeleteValue(int64_t key, std::u16string_view name)
{
    Transaction t(*this, Transaction::Mode::Write);
    if (t.status() != ERROR_SUCCESS) return t.status();
    LSTATUS status = CheckKey(key);
    if (status != ERROR_SUCCESS) return status;
    const std::string folded = FoldedBlob(name);
    Query q(m_stmts[kDropValue]);
    const int rc = q.Int(1, key).Blob(2, folded).Step();
    if (rc != SQLITE_DONE) return FromSqlite(rc);
    if (sqlite3_changes(m_db) == 0) return ERROR_FILE_NOT_FOUND;
    return t.Finish(ERROR_SUCCESS);
}

} // namespace kpl::reg
