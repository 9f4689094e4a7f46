// KOSSQLiteDatabaseQueryImpl: one prepared statement of a KOSSQLiteDatabaseImpl, with the names of
// the columns of its last successful Run. The query holds a reference to its database for its
// whole life and finalizes its statement when it is destroyed. Once its database is closed (or
// closed and opened again) the statement is no longer used: the query answers as a query without
// a statement.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "KOSSQLiteDatabaseImpl.h"
#include "kos/KOSDatabase.h"

struct sqlite3;
struct sqlite3_stmt;

class KOSSQLiteDatabaseQueryImpl final : public KOSRefCounted<KOSDatabaseQuery> {
public:
    // A query over `sql` (null: the empty text), not yet prepared; null when it cannot be
    // allocated. Adds a reference to `database`.
    static KOSSQLiteDatabaseQueryImpl* Create(KOSSQLiteDatabaseImpl* database, const char16_t* sql);
    ~KOSSQLiteDatabaseQueryImpl() override;

    // Prepares the one statement of the text on the database's connection. False, with the
    // failure logged, when the database is not open, the text holds no statement or more than
    // one, or the engine refuses it.
    bool Prepare();

    bool QueryInterface(const GUID* id, void** out) override;
    bool BindBlob(uint32_t index, const void* data, uint32_t size) override;
    bool BindText(uint32_t index, const char16_t* text) override;
    bool BindDouble(uint32_t index, double value) override;
    bool BindInt64(uint32_t index, int64_t value) override;
    bool BindInt(uint32_t index, int32_t value) override;
    bool BindNull(uint32_t index) override;
    bool Reset() override;
    bool Run() override;
    bool NextRow() override;
    uint32_t GetColumnCount() override;
    bool GetColumnName(uint32_t index, KOSString** out) override;
    int32_t GetColumnType(uint32_t index) override;
    bool GetBlob(uint32_t index, KOSData** out) override;
    bool GetBlobByName(const char16_t* column, KOSData** out) override;
    bool GetText(uint32_t index, KOSString** out) override;
    bool GetTextByName(const char16_t* column, KOSString** out) override;
    bool GetDouble(uint32_t index, double* out) override;
    bool GetDoubleByName(const char16_t* column, double* out) override;
    bool GetInt64(uint32_t index, int64_t* out) override;
    bool GetInt64ByName(const char16_t* column, int64_t* out) override;
    bool GetInt(uint32_t index, int32_t* out) override;
    bool GetIntByName(const char16_t* column, int32_t* out) override;
    uint32_t Reserved() override { return 0; }

private:
    // Where the statement stands between Run and the end of its rows.
    enum class Progress {
        Ready,    // prepared or reset: the next step executes it from its start
        Rows,     // the last step gave a row
        Finished, // the last step ended it (done or failed); stepping again would execute it anew
    };

    KOSSQLiteDatabaseQueryImpl(KOSSQLiteDatabaseImpl* database, std::u16string sql);

    // The statement while its connection is the database's open one; null otherwise.
    sqlite3_stmt* Statement() const;
    void Finalize();
    void LogPrepareFailure(const char* message);
    // The engine's 1-based parameter number of a 0-based index; false when out of range.
    static bool ParameterNumber(uint32_t index, int* number);
    // The column number of an index within the result's columns; false without a statement.
    bool ColumnNumber(uint32_t index, int* number) const;
    // The column number of a value that can be read: the column exists and the current row holds
    // a value other than NULL there.
    bool ReadableColumn(uint32_t index, int* number);
    // The index of a column of the last successful Run.
    bool ColumnByName(const char16_t* column, uint32_t* index) const;

    KOSRef<KOSSQLiteDatabaseImpl> m_database;
    const std::u16string m_sql;
    sqlite3_stmt* m_statement = nullptr;
    // The connection the statement was prepared on; borrowed.
    sqlite3* m_connection = nullptr;
    bool m_rowPending = false;
    Progress m_progress = Progress::Ready;
    const bool m_insert;
    // The row id the last Run inserted; 0 when it inserted none.
    int64_t m_insertedRowId = 0;
    std::map<std::u16string, uint32_t, std::less<>> m_columns;
};
