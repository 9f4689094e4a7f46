// Relational databases. A caller asks the core's KOSDatabaseFactory for a database of an engine
// ("SQLITE" is the only one), opens a file, prepares statements from UTF-16 SQL text, binds their
// parameters by 0-based index, runs them and reads the rows with typed getters by column index or
// name. Values enter SQL only as bound parameters: never build SQL text from values.
//
// Databases and queries keep plain reference counts: one thread uses a database and its queries
// at a time. Texts cross these interfaces as NUL-terminated UTF-16.
#pragma once

#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSDatabaseFactory, "{D6CDF2E4-AE41-4B1A-B7A5-E66E0FD0147C}");
KOS_DEFINE_ID(IID_KOSDatabaseManager, "{37B97E4D-A79A-4AC1-87DA-50442E66537C}");
KOS_DEFINE_ID(IID_KOSDatabase, "{D5918491-E797-48BE-9424-224FB71BA8A6}");
KOS_DEFINE_ID(IID_KOSDatabaseQuery, "{9A6F3AB2-21BA-4F84-A2F4-E0173986CA1F}");

// The engine name of SQLite databases.
inline constexpr char16_t KOS_DATABASE_ENGINE_SQLITE[] = u"SQLITE";

// Column type codes (KOSDatabaseQuery::GetColumnType).
inline constexpr int32_t KOS_DATABASE_TYPE_NONE = -1; // no statement, no such column, unknown type
inline constexpr int32_t KOS_DATABASE_TYPE_NULL = 1;
inline constexpr int32_t KOS_DATABASE_TYPE_INTEGER = 2;
inline constexpr int32_t KOS_DATABASE_TYPE_FLOAT = 3;
inline constexpr int32_t KOS_DATABASE_TYPE_TEXT = 4;
inline constexpr int32_t KOS_DATABASE_TYPE_BLOB = 5;

class KOSDatabase;
class KOSDatabaseQuery;

class KOSDatabaseFactory : public KOSInterface {
public:
    // An unopened database of the engine registered under exactly this name (case matters); one
    // reference to the caller. False (out null) for a name that is not registered.
    virtual bool CreateDatabase(const char16_t* engine, KOSDatabase** out) = 0;
};

// The base of the engine factories that the manager keeps: makes an unopened database of its
// engine, one reference to the caller.
class KOSDatabaseFactoryImpl : public KOSInterface {
public:
    virtual bool CreateDatabase(KOSDatabase** out) = 0;
};

class KOSDatabaseManager : public KOSInterface {
public:
    // Enters or replaces the engine's factory; the manager keeps a reference. False only for a
    // null name or factory.
    virtual bool RegisterFactory(const char16_t* engine, KOSDatabaseFactoryImpl* factory) = 0;
    // Removes the engine's factory, releasing the manager's reference. Always true.
    virtual bool UnregisterFactory(const char16_t* engine) = 0;
};

class KOSDatabase : public KOSInterface {
public:
    // Opens the file for reading and writing, creating it when missing like any new document
    // (0644 less the umask). A null or empty path opens a private temporary database. `flags`
    // is not used. False on a database that is open already, and for a path that is not
    // well-formed UTF-16; a failed Open leaves the database closed.
    virtual bool Open(const char16_t* path, uint32_t flags) = 0;
    // False when not open. False too while queries of the database are alive: the database is
    // then closed all the same, the file is let go once the last of them is released, and those
    // queries answer as queries without a statement.
    virtual bool Close() = 0;
    virtual bool IsOpen() = 0;
    // A new query over the one statement in `sql`; one reference to the caller, and the query
    // holds one to the database. False (out null) when the database is not open, the text holds
    // no statement or more than one, or the statement cannot be prepared.
    virtual bool Prepare(const char16_t* sql, KOSDatabaseQuery** out) = 0;
};

// Parameter and column indexes are 0-based. On a query without a statement every operation
// answers false, 0 or KOS_DATABASE_TYPE_NONE.
//
// Reading a result: Run once, NextRow before each row, the getters of that row; Reset (and new
// bindings) before the next Run. A getter that fails leaves a value out-parameter as it was.
class KOSDatabaseQuery : public KOSInterface {
public:
    // The bytes are copied. Null data binds NULL.
    virtual bool BindBlob(uint32_t index, const void* data, uint32_t size) = 0;
    // Null binds the empty text. False for text that is not well-formed UTF-16.
    virtual bool BindText(uint32_t index, const char16_t* text) = 0;
    virtual bool BindDouble(uint32_t index, double value) = 0;
    virtual bool BindInt64(uint32_t index, int64_t value) = 0;
    virtual bool BindInt(uint32_t index, int32_t value) = 0;
    virtual bool BindNull(uint32_t index) = 0;
    // Rewinds the statement for its next Run; the bindings stay.
    virtual bool Reset() = 0;
    // Executes the statement from its start up to its first result row, which stays pending for
    // NextRow. While another connection holds the file locked it waits with pauses, up to a
    // limit, and then fails. Failures (constraint violations among them) are logged.
    virtual bool Run() = 0;
    // True while a row is available: first the row that Run reached, then each further row.
    // After the last row it answers false until the next Run.
    virtual bool NextRow() = 0;
    virtual uint32_t GetColumnCount() = 0;
    // The column's name (its alias when the SQL gives one); one reference to the caller.
    virtual bool GetColumnName(uint32_t index, KOSString** out) = 0;
    // KOS_DATABASE_TYPE_... of the current row's value; NULL when there is no current row.
    virtual int32_t GetColumnType(uint32_t index) = 0;

    // Getters: false for a NULL value or when there is no current row. The ...ByName forms look
    // the name up, exactly, among the columns of the last successful Run.
    //
    // A query whose text begins with "INSERT" (upper case, at its first character) answers
    // GetInt64 and GetInt with the row id that its last Run inserted, whatever the index: false
    // when that Run inserted no row (and, for GetInt, when the id does not fit 32 bits).

    // A copy of the bytes; one reference to the caller. False (out null) also for 0 bytes.
    virtual bool GetBlob(uint32_t index, KOSData** out) = 0;
    virtual bool GetBlobByName(const char16_t* column, KOSData** out) = 0;
    // The value as UTF-16; one reference to the caller. Out null on failure.
    virtual bool GetText(uint32_t index, KOSString** out) = 0;
    virtual bool GetTextByName(const char16_t* column, KOSString** out) = 0;
    virtual bool GetDouble(uint32_t index, double* out) = 0;
    virtual bool GetDoubleByName(const char16_t* column, double* out) = 0;
    virtual bool GetInt64(uint32_t index, int64_t* out) = 0;
    virtual bool GetInt64ByName(const char16_t* column, int64_t* out) = 0;
    // False also for a value that does not fit 32 bits.
    virtual bool GetInt(uint32_t index, int32_t* out) = 0;
    virtual bool GetIntByName(const char16_t* column, int32_t* out) = 0;
    // Always 0.
    virtual uint32_t Reserved() = 0;
};
