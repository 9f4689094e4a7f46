#include "KOSSQLiteDatabaseQueryImpl.h"

#include <climits>
#include <cstdint>
#include <new>
#include <string_view>

#include <sqlite3.h>

#include "KOSCoreGlobals.h"
#include "KOSDataImpl.h"
#include "KOSStringImpl.h"
#include "kpl/text.h"

namespace {

constexpr const char* kSource = "KOSSQLiteDatabaseQueryImpl";

bool FitsInt32(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// UTF-8 from the engine to UTF-16. Texts stored by other programs may hold ill-formed bytes:
// they become U+FFFD rather than losing the whole text.
std::u16string FromEngine(const char* text, size_t size)
{
    std::u16string units;
    if (!kpl::Utf8ToUtf16(std::string_view(text, size), units)) units = kpl::Utf8ToUtf16Lossy(std::string_view(text, size));
    return units;
}

bool HandString(std::u16string text, KOSString** out)
{
    *out = new (std::nothrow) KOSStringImpl(std::move(text));
    return *out != nullptr;
}

} // namespace

KOSSQLiteDatabaseQueryImpl* KOSSQLiteDatabaseQueryImpl::Create(KOSSQLiteDatabaseImpl* database, const char16_t* sql)
{
    if (database == nullptr) return nullptr;
    try {
        return new KOSSQLiteDatabaseQueryImpl(database, sql != nullptr ? std::u16string(sql) : std::u16string());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KOSSQLiteDatabaseQueryImpl::KOSSQLiteDatabaseQueryImpl(KOSSQLiteDatabaseImpl* database, std::u16string sql)
    : m_database(KOSRef<KOSSQLiteDatabaseImpl>::Hold(database)),
      m_sql(std::move(sql)),
      m_insert(m_sql.starts_with(u"INSERT"))
{
}

KOSSQLiteDatabaseQueryImpl::~KOSSQLiteDatabaseQueryImpl()
{
    // Before the database reference goes: the database closes its connection when it goes.
    Finalize();
}

bool KOSSQLiteDatabaseQueryImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSDatabaseQuery, IID_KOSInterface);
}

void KOSSQLiteDatabaseQueryImpl::LogPrepareFailure(const char* message)
{
    KOS_LOG(kSource, 718, "KOSSQLiteDatabaseQueryImpl::Prepare", KOS_LOG_FAILURE, this,
            u"KOSSQLiteDatabaseQueryImpl - Error preparing statement handle: %ls\n", m_sql.c_str());
    KOS_LOG(kSource, 723, "KOSSQLiteDatabaseQueryImpl::Prepare", KOS_LOG_FAILURE, this,
            u"KOSSQLiteDatabaseQueryImpl::Prepare Error: %hs\n", message);
}

bool KOSSQLiteDatabaseQueryImpl::Prepare()
{
    Finalize();
    sqlite3* connection = m_database->Connection();
    if (connection == nullptr) {
        LogPrepareFailure("the database is not open");
        return false;
    }
    std::string text;
    try {
        if (!kpl::Utf16ToUtf8(m_sql, text)) {
            LogPrepareFailure("the text is not well-formed UTF-16");
            return false;
        }
    } catch (const std::bad_alloc&) {
        LogPrepareFailure("out of memory");
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(connection, text.c_str(), -1, &statement, &tail) != SQLITE_OK) {
        LogPrepareFailure(sqlite3_errmsg(connection));
        return false;
    }
    if (statement == nullptr) {
        LogPrepareFailure("the text holds no statement");
        return false;
    }
    // A query runs one statement. Text after it may only be blanks, comments and semicolons:
    // a second statement would otherwise be dropped without a word.
    sqlite3_stmt* next = nullptr;
    const int rc = sqlite3_prepare_v2(connection, tail, -1, &next, nullptr);
    if (rc != SQLITE_OK || next != nullptr) {
        sqlite3_finalize(next);
        sqlite3_finalize(statement);
        LogPrepareFailure("the text holds more than one statement");
        return false;
    }
    m_statement = statement;
    m_connection = connection;
    m_progress = Progress::Ready;
    return true;
}

void KOSSQLiteDatabaseQueryImpl::Finalize()
{
    if (m_statement == nullptr) return;
    // A connection closed while this query lived is freed by the finalize of its last
    // statement: its message must not be read afterwards.
    const bool attached = Statement() != nullptr;
    const int rc = sqlite3_finalize(m_statement);
    m_statement = nullptr;
    if (rc != SQLITE_OK) {
        KOS_LOG(kSource, 736, "KOSSQLiteDatabaseQueryImpl::Finalize", KOS_LOG_FAILURE, this,
                u"KOSSQLiteDatabaseQueryImpl - Error finalizing statement handle: %ls\n", m_sql.c_str());
        KOS_LOG(kSource, 740, "KOSSQLiteDatabaseQueryImpl::Finalize", KOS_LOG_FAILURE, this,
                u"KOSSQLiteDatabaseQueryImpl::Finalize Error: %hs\n",
                attached ? sqlite3_errmsg(m_connection) : sqlite3_errstr(rc));
    }
    m_connection = nullptr;
}

sqlite3_stmt* KOSSQLiteDatabaseQueryImpl::Statement() const
{
    if (m_statement == nullptr || m_database->Connection() != m_connection) return nullptr;
    return m_statement;
}

// ---- Parameters --------------------------------------------------------------------------------

bool KOSSQLiteDatabaseQueryImpl::ParameterNumber(uint32_t index, int* number)
{
    if (index >= static_cast<uint32_t>(INT_MAX)) return false;
    *number = static_cast<int>(index) + 1;
    return true;
}

bool KOSSQLiteDatabaseQueryImpl::BindBlob(uint32_t index, const void* data, uint32_t size)
{
    sqlite3_stmt* statement = Statement();
    int n;
    // The engine keeps its own copy: a caller's buffer may go as soon as the call returns.
    return statement != nullptr && ParameterNumber(index, &n) &&
           sqlite3_bind_blob64(statement, n, data, size, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool KOSSQLiteDatabaseQueryImpl::BindText(uint32_t index, const char16_t* text)
{
    sqlite3_stmt* statement = Statement();
    int n;
    if (statement == nullptr || !ParameterNumber(index, &n)) return false;
    std::string bytes;
    try {
        if (text != nullptr && !kpl::Utf16ToUtf8(text, bytes)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return sqlite3_bind_text64(statement, n, bytes.data(), bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

bool KOSSQLiteDatabaseQueryImpl::BindDouble(uint32_t index, double value)
{
    sqlite3_stmt* statement = Statement();
    int n;
    return statement != nullptr && ParameterNumber(index, &n) && sqlite3_bind_double(statement, n, value) == SQLITE_OK;
}

bool KOSSQLiteDatabaseQueryImpl::BindInt64(uint32_t index, int64_t value)
{
    sqlite3_stmt* statement = Statement();
    int n;
    return statement != nullptr && ParameterNumber(index, &n) && sqlite3_bind_int64(statement, n, value) == SQLITE_OK;
}

bool KOSSQLiteDatabaseQueryImpl::BindInt(uint32_t index, int32_t value)
{
    sqlite3_stmt* statement = Statement();
    int n;
    return statement != nullptr && ParameterNumber(index, &n) && sqlite3_bind_int(statement, n, value) == SQLITE_OK;
}

bool KOSSQLiteDatabaseQueryImpl::BindNull(uint32_t index)
{
    sqlite3_stmt* statement = Statement();
    int n;
    return statement != nullptr && ParameterNumber(index, &n) && sqlite3_bind_null(statement, n) == SQLITE_OK;
}

// ---- Running -----------------------------------------------------------------------------------

bool KOSSQLiteDatabaseQueryImpl::Reset()
{
    sqlite3_stmt* statement = Statement();
    if (statement == nullptr) return false;
    m_rowPending = false;
    m_progress = Progress::Ready;
    // The result repeats the last step's failure, if any; the statement is reset all the same.
    sqlite3_reset(statement);
    return true;
}

bool KOSSQLiteDatabaseQueryImpl::Run()
{
    sqlite3_stmt* statement = Statement();
    if (statement == nullptr) {
        KOS_LOG(kSource, 286, "KOSSQLiteDatabaseQueryImpl::Run", KOS_LOG_FAILURE, this,
                u"KOSSQLiteDatabaseQueryImpl::Run Error: %hs\n", "the query has no statement");
        return false;
    }
    m_columns.clear();
    m_rowPending = false;
    m_insertedRowId = 0;
    // Always from the start: a statement left in the middle of its rows would go on from there.
    sqlite3_reset(statement);
    // While another connection holds the file locked, the engine's busy handler retries with
    // pauses until the database's busy timeout; SQLITE_BUSY after that is a failure.
    const int rc = sqlite3_step(statement);
    m_progress = rc == SQLITE_ROW ? Progress::Rows : Progress::Finished;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        KOS_LOG(kSource, 286, "KOSSQLiteDatabaseQueryImpl::Run", KOS_LOG_FAILURE, this,
                u"KOSSQLiteDatabaseQueryImpl::Run Error: %hs\n", sqlite3_errmsg(m_connection));
        return false;
    }
    m_rowPending = rc == SQLITE_ROW;
    if (m_insert && rc == SQLITE_DONE && sqlite3_changes(m_connection) > 0)
        m_insertedRowId = sqlite3_last_insert_rowid(m_connection);
    try {
        const int count = sqlite3_column_count(statement);
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            if (name != nullptr) m_columns.insert_or_assign(FromEngine(name, std::char_traits<char>::length(name)), static_cast<uint32_t>(i));
        }
    } catch (const std::bad_alloc&) {
        m_columns.clear();
        KOS_LOG(kSource, 286, "KOSSQLiteDatabaseQueryImpl::Run", KOS_LOG_FAILURE, this,
                u"KOSSQLiteDatabaseQueryImpl::Run Error: %hs\n", "out of memory");
        return false;
    }
    return true;
}

bool KOSSQLiteDatabaseQueryImpl::NextRow()
{
    sqlite3_stmt* statement = Statement();
    if (statement == nullptr) return false;
    if (m_rowPending) {
        m_rowPending = false;
        return true;
    }
    // Stepping a finished statement would execute it again.
    if (m_progress == Progress::Finished) return false;
    const int rc = sqlite3_step(statement);
    m_progress = rc == SQLITE_ROW ? Progress::Rows : Progress::Finished;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        KOS_LOG(kSource, __LINE__, "KOSSQLiteDatabaseQueryImpl::NextRow", KOS_LOG_FAILURE, this,
                u"KOSSQLiteDatabaseQueryImpl::NextRow Error: %hs\n", sqlite3_errmsg(m_connection));
    return rc == SQLITE_ROW;
}

// ---- Columns -----------------------------------------------------------------------------------

uint32_t KOSSQLiteDatabaseQueryImpl::GetColumnCount()
{
    sqlite3_stmt* statement = Statement();
    return statement != nullptr ? static_cast<uint32_t>(sqlite3_column_count(statement)) : 0;
}

bool KOSSQLiteDatabaseQueryImpl::ColumnNumber(uint32_t index, int* number) const
{
    sqlite3_stmt* statement = Statement();
    if (statement == nullptr || index >= static_cast<uint32_t>(sqlite3_column_count(statement))) return false;
    *number = static_cast<int>(index);
    return true;
}

bool KOSSQLiteDatabaseQueryImpl::GetColumnName(uint32_t index, KOSString** out)
{
    *out = nullptr;
    int n;
    if (!ColumnNumber(index, &n)) return false;
    const char* name = sqlite3_column_name(m_statement, n);
    if (name == nullptr) return false;
    try {
        return HandString(FromEngine(name, std::char_traits<char>::length(name)), out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int32_t KOSSQLiteDatabaseQueryImpl::GetColumnType(uint32_t index)
{
    int n;
    if (!ColumnNumber(index, &n)) return KOS_DATABASE_TYPE_NONE;
    switch (sqlite3_column_type(m_statement, n)) {
    case SQLITE_NULL: return KOS_DATABASE_TYPE_NULL;
    case SQLITE_INTEGER: return KOS_DATABASE_TYPE_INTEGER;
    case SQLITE_FLOAT: return KOS_DATABASE_TYPE_FLOAT;
    case SQLITE_TEXT: return KOS_DATABASE_TYPE_TEXT;
    case SQLITE_BLOB: return KOS_DATABASE_TYPE_BLOB;
    default: return KOS_DATABASE_TYPE_NONE;
    }
}

bool KOSSQLiteDatabaseQueryImpl::ReadableColumn(uint32_t index, int* number)
{
    const int32_t type = GetColumnType(index);
    if (type == KOS_DATABASE_TYPE_NONE || type == KOS_DATABASE_TYPE_NULL) return false;
    *number = static_cast<int>(index);
    return true;
}

bool KOSSQLiteDatabaseQueryImpl::ColumnByName(const char16_t* column, uint32_t* index) const
{
    if (column == nullptr) return false;
    auto it = m_columns.find(std::u16string_view(column));
    if (it == m_columns.end()) return false;
    *index = it->second;
    return true;
}

// ---- Values ------------------------------------------------------------------------------------

bool KOSSQLiteDatabaseQueryImpl::GetBlob(uint32_t index, KOSData** out)
{
    *out = nullptr;
    int n;
    if (!ReadableColumn(index, &n)) return false;
    const void* bytes = sqlite3_column_blob(m_statement, n);
    const int size = sqlite3_column_bytes(m_statement, n);
    if (bytes == nullptr || size <= 0) return false;
    return KOSDataImpl::Create(bytes, static_cast<uint32_t>(size), false, out);
}

bool KOSSQLiteDatabaseQueryImpl::GetText(uint32_t index, KOSString** out)
{
    *out = nullptr;
    int n;
    if (!ReadableColumn(index, &n)) return false;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, n));
    const int size = sqlite3_column_bytes(m_statement, n);
    if (text == nullptr || size < 0) return false;
    try {
        return HandString(FromEngine(text, static_cast<size_t>(size)), out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool KOSSQLiteDatabaseQueryImpl::GetDouble(uint32_t index, double* out)
{
    int n;
    if (!ReadableColumn(index, &n)) return false;
    *out = sqlite3_column_double(m_statement, n);
    return true;
}

bool KOSSQLiteDatabaseQueryImpl::GetInt64(uint32_t index, int64_t* out)
{
    if (Statement() == nullptr) return false;
    if (m_insert) {
        if (m_insertedRowId == 0) return false;
        *out = m_insertedRowId;
        return true;
    }
    int n;
    if (!ReadableColumn(index, &n)) return false;
    *out = sqlite3_column_int64(m_statement, n);
    return true;
}

bool KOSSQLiteDatabaseQueryImpl::GetInt(uint32_t index, int32_t* out)
{
    int64_t value;
    if (!GetInt64(index, &value) || !FitsInt32(value)) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

bool KOSSQLiteDatabaseQueryImpl::GetBlobByName(const char16_t* column, KOSData** out)
{
    uint32_t index;
    if (!ColumnByName(column, &index)) {
        *out = nullptr;
        return false;
    }
    return GetBlob(index, out);
}

bool KOSSQLiteDatabaseQueryImpl::GetTextByName(const char16_t* column, KOSString** out)
{
    uint32_t index;
    if (!ColumnByName(column, &index)) {
        *out = nullptr;
        return false;
    }
    return GetText(index, out);
}

bool KOSSQLiteDatabaseQueryImpl::GetDoubleByName(const char16_t* column, double* out)
{
    uint32_t index;
    return ColumnByName(column, &index) && GetDouble(index, out);
}

bool KOSSQLiteDatabaseQueryImpl::GetInt64ByName(const char16_t* column, int64_t* out)
{
    uint32_t index;
    return ColumnByName(column, &index) && GetInt64(index, out);
}

bool KOSSQLiteDatabaseQueryImpl::GetIntByName(const char16_t* column, int32_t* out)
{
    uint32_t index;
    return ColumnByName(column, &index) && GetInt(index, out);
}
