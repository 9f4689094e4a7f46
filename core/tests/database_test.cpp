// The database manager and the SQLite databases and queries: engines, opening and the connection
// settings, parameters of every type, row ids of inserts, rows and columns, closing with live
// queries, statement texts that cannot be run whole, and a database locked by another connection.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "KOSCoreGlobals.h"
#include "KOSDatabaseManagerImpl.h"
#include "KOSRefCounted.h"
#include "KOSSQLiteDatabaseFactoryImpl.h"
#include "KOSSQLiteDatabaseImpl.h"
#include "TestObjects.h"
#include "kos/KOSDatabase.h"
#include "kpl/format.h"
#include "kpl/text.h"

namespace fs = std::filesystem;

namespace {

struct LogEntry {
    std::string source;
    uint32_t line;
    std::string function;
    uint32_t level, flags;
    const void* object;
    std::string text;
};

class DatabaseLog final : public KOSRefCounted<KOSDebug> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSDebug, IID_KOSInterface); }
    bool Log(const char* source, uint32_t line, const char* function, uint32_t level, uint32_t flags, uint32_t,
             const void* object, const char16_t* format, ...) override
    {
        va_list args;
        va_start(args, format);
        entries.push_back({source, line, function, level, flags, object, kpl::ToUtf8(kpl::FormatV(format, args))});
        va_end(args);
        return true;
    }
    bool LogText(const char* source, uint32_t line, const char* function, uint32_t level, uint32_t flags, uint32_t,
                 const void* object, const char* text) override
    {
        entries.push_back({source, line, function, level, flags, object, text});
        return true;
    }
    std::vector<LogEntry> entries;
};

// An engine factory that counts its calls and makes SQLite databases.
class CountingEngine final : public KOSRefCounted<KOSDatabaseFactoryImpl> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    bool CreateDatabase(KOSDatabase** out) override
    {
        ++calls;
        *out = KOSSQLiteDatabaseImpl::Create();
        return *out != nullptr;
    }
    int32_t Count() const { return m_refCount.value; }
    int calls = 0;
};

std::string N(const char16_t* s) { return kpl::ToUtf8(s); }

// Descriptors of this process open on `path`.
int OpenDescriptors(const std::string& path)
{
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == path) ++count;
    }
    return count;
}

double ThreadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kavra-db-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        savedLog = kcore::g_debug;
        log = new DatabaseLog();
        kcore::g_debug = log;
        manager = KOSDatabaseManagerImpl::Create();
        ASSERT_NE(manager, nullptr);
        ASSERT_TRUE(manager->QueryInterface(&IID_KOSDatabaseFactory, reinterpret_cast<void**>(factory.out())));
    }

    void TearDown() override
    {
        factory.out();
        KOSSafeRelease(manager);
        kcore::g_debug = savedLog;
        KOSSafeRelease(log);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string PathOf(const std::string& name) const { return dir + "/" + name; }

    Held<KOSDatabase> OpenDatabase(const std::string& name = "grades.db")
    {
        Held<KOSDatabase> db;
        EXPECT_TRUE(factory->CreateDatabase(KOS_DATABASE_ENGINE_SQLITE, db.out()));
        if (db) {
            EXPECT_TRUE(db->Open(kpl::FromUtf8(PathOf(name)).c_str(), 0));
        }
        return db;
    }

    static Held<KOSDatabaseQuery> Prepare(KOSDatabase* db, const char16_t* sql)
    {
        Held<KOSDatabaseQuery> q;
        EXPECT_TRUE(db->Prepare(sql, q.out())) << N(sql);
        return q;
    }

    static void Exec(KOSDatabase* db, const char16_t* sql)
    {
        Held<KOSDatabaseQuery> q = Prepare(db, sql);
        ASSERT_TRUE(q && q->Run()) << N(sql);
    }

    // The integer in the first column of the first row; -1 when there is none.
    static int64_t Scalar(KOSDatabase* db, const char16_t* sql)
    {
        Held<KOSDatabaseQuery> q = Prepare(db, sql);
        int64_t value = -1;
        if (q && q->Run() && q->NextRow()) q->GetInt64(0, &value);
        return value;
    }

    static std::string Text(KOSDatabaseQuery* q, uint32_t index)
    {
        Held<KOSString> s;
        return q->GetText(index, s.out()) ? N(s->GetBuffer()) : std::string("<none>");
    }

    std::vector<std::string> LoggedTexts() const
    {
        std::vector<std::string> texts;
        for (const LogEntry& e : log->entries) texts.push_back(e.text);
        return texts;
    }

    std::string dir;
    KOSDebug* savedLog = nullptr;
    DatabaseLog* log = nullptr;
    KOSDatabaseManagerImpl* manager = nullptr;
    Held<KOSDatabaseFactory> factory;
};

TEST_F(DatabaseTest, FactoryMakesUnopenedDatabasesOnlyForRegisteredEngineNames)
{
    const struct {
        const char16_t* engine;
        bool made;
    } cases[] = {
        {u"SQLITE", true}, {u"sqlite", false}, {u"SQLite", false}, {u"SQLITE ", false},
        {u"", false},      {u"MYSQL", false},  {nullptr, false},
    };
    for (const auto& c : cases) {
        KOSDatabase* db = reinterpret_cast<KOSDatabase*>(0x1);
        EXPECT_EQ(factory->CreateDatabase(c.engine, &db), c.made) << (c.engine ? N(c.engine) : "null");
        ASSERT_EQ(db != nullptr, c.made);
        if (db == nullptr) continue;
        EXPECT_FALSE(db->IsOpen());
        EXPECT_FALSE(db->Close());
        db->Release();
    }
}

TEST_F(DatabaseTest, ManagerAnswersBothInterfacesAsOneObject)
{
    Held<KOSDatabaseManager> asManager;
    ASSERT_TRUE(factory->QueryInterface(&IID_KOSDatabaseManager, reinterpret_cast<void**>(asManager.out())));
    EXPECT_EQ(asManager.get(), static_cast<KOSDatabaseManager*>(manager));
    Held<KOSDatabaseFactory> again;
    ASSERT_TRUE(asManager->QueryInterface(&IID_KOSDatabaseFactory, reinterpret_cast<void**>(again.out())));
    EXPECT_EQ(again.get(), factory.get());
    Held<KOSInterface> base;
    ASSERT_TRUE(factory->QueryInterface(&IID_KOSInterface, reinterpret_cast<void**>(base.out())));
    EXPECT_EQ(base.get(), static_cast<KOSInterface*>(static_cast<KOSDatabaseManager*>(manager)));
    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_FALSE(manager->QueryInterface(&IID_KOSDatabase, &none));
    EXPECT_EQ(none, nullptr);

    // The engine factory's CreateDatabase takes no engine name, so it must not pass for a
    // KOSDatabaseFactory.
    Held<KOSSQLiteDatabaseFactoryImpl> engine(KOSSQLiteDatabaseFactoryImpl::Create());
    void* asFactory = reinterpret_cast<void*>(0x1);
    EXPECT_FALSE(engine->QueryInterface(&IID_KOSDatabaseFactory, &asFactory));
    EXPECT_EQ(asFactory, nullptr);
    Held<KOSInterface> engineBase;
    EXPECT_TRUE(engine->QueryInterface(&IID_KOSInterface, reinterpret_cast<void**>(engineBase.out())));
}

TEST_F(DatabaseTest, RegisteredEngineFactoriesAreHeldReplacedAndRemoved)
{
    Held<CountingEngine> first(new CountingEngine());
    Held<CountingEngine> second(new CountingEngine());
    auto create = [&](const char16_t* engine) {
        Held<KOSDatabase> db;
        return factory->CreateDatabase(engine, db.out()) && db;
    };

    EXPECT_TRUE(manager->RegisterFactory(u"TEST", first.get()));
    EXPECT_EQ(first->Count(), 2);
    EXPECT_TRUE(create(u"TEST"));
    EXPECT_EQ(first->calls, 1);

    EXPECT_TRUE(manager->RegisterFactory(u"TEST", second.get()));
    EXPECT_EQ(first->Count(), 1);
    EXPECT_TRUE(create(u"TEST"));
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);

    EXPECT_TRUE(manager->UnregisterFactory(u"TEST"));
    EXPECT_EQ(second->Count(), 1);
    EXPECT_FALSE(create(u"TEST"));
    EXPECT_TRUE(manager->UnregisterFactory(u"TEST"));
    EXPECT_TRUE(create(u"SQLITE"));

    EXPECT_FALSE(manager->RegisterFactory(nullptr, first.get()));
    EXPECT_FALSE(manager->RegisterFactory(u"NULL", nullptr));
    EXPECT_FALSE(create(u"NULL"));

    EXPECT_TRUE(manager->UnregisterFactory(u"SQLITE"));
    EXPECT_FALSE(create(u"SQLITE"));
}

TEST_F(DatabaseTest, OpenCreatesTheFileWithTheConnectionSettings)
{
    const std::u16string path = kpl::FromUtf8(PathOf("Klasse 5ä 成績.db"));
    ASSERT_FALSE(fs::exists(kpl::ToUtf8(path)));
    Held<KOSDatabase> db;
    ASSERT_TRUE(factory->CreateDatabase(u"SQLITE", db.out()));
    ASSERT_TRUE(db->Open(path.c_str(), 0));
    EXPECT_TRUE(db->IsOpen());
    EXPECT_TRUE(fs::exists(kpl::ToUtf8(path)));

    const struct {
        const char16_t* pragma;
        int64_t value;
    } settings[] = {
        {u"PRAGMA foreign_keys", 1},
        {u"PRAGMA synchronous", 2}, // FULL
        {u"PRAGMA temp_store", 2},  // MEMORY
    };
    for (const auto& s : settings) EXPECT_EQ(Scalar(db.get(), s.pragma), s.value) << N(s.pragma);

    Exec(db.get(), u"CREATE TABLE class (id INTEGER PRIMARY KEY, name TEXT)");
    Exec(db.get(), u"CREATE TABLE student (class INTEGER NOT NULL REFERENCES class(id))");
    Held<KOSDatabaseQuery> orphan = Prepare(db.get(), u"INSERT INTO student (class) VALUES (?)");
    ASSERT_TRUE(orphan->BindInt(0, 9));
    EXPECT_FALSE(orphan->Run());
    EXPECT_EQ(LoggedTexts().back(), "KOSSQLiteDatabaseQueryImpl::Run Error: FOREIGN KEY constraint failed\n");
    orphan.out();
    EXPECT_EQ(Scalar(db.get(), u"SELECT count(*) FROM student"), 0);
    ASSERT_TRUE(db->Close());

    // The database header's text encoding (offset 56, big-endian): 2 is UTF-16 little-endian.
    std::ifstream file(kpl::ToUtf8(path), std::ios::binary);
    char header[60] = {};
    ASSERT_TRUE(file.read(header, sizeof header));
    EXPECT_EQ(std::string(header, 15), "SQLite format 3");
    EXPECT_EQ((static_cast<uint8_t>(header[58]) << 8) | static_cast<uint8_t>(header[59]), 2);
}

TEST_F(DatabaseTest, AFailedOpenLeavesTheDatabaseClosedAndReusable)
{
    const std::u16string good = kpl::FromUtf8(PathOf("good.db"));
    const std::u16string missingFolder = kpl::FromUtf8(PathOf("no/such/folder/x.db"));
    const std::u16string brokenText = kpl::FromUtf8(PathOf("broken")) + u"\xD800";
    for (const std::u16string& path : {missingFolder, brokenText}) {
        Held<KOSDatabase> db;
        ASSERT_TRUE(factory->CreateDatabase(u"SQLITE", db.out()));
        EXPECT_FALSE(db->Open(path.c_str(), 0)) << kpl::ToUtf8(path);
        EXPECT_FALSE(db->IsOpen());
        EXPECT_FALSE(db->Close());
        ASSERT_TRUE(db->Open(good.c_str(), 0));
        EXPECT_EQ(Scalar(db.get(), u"SELECT 7"), 7);
    }

    // A second Open keeps the first connection.
    Held<KOSDatabase> db = OpenDatabase();
    Exec(db.get(), u"CREATE TABLE t (x)");
    EXPECT_FALSE(db->Open(good.c_str(), 0));
    EXPECT_EQ(Scalar(db.get(), u"SELECT count(*) FROM t"), 0);
    EXPECT_TRUE(db->Close());

    // No path: a private temporary database.
    EXPECT_TRUE(db->Open(u"", 0));
    Exec(db.get(), u"CREATE TABLE scratch (x)");
    EXPECT_TRUE(db->Close());
}

TEST_F(DatabaseTest, ParametersOfEveryTypeRoundTrip)
{
    Held<KOSDatabase> db = OpenDatabase();
    Exec(db.get(), u"CREATE TABLE v (i, l, d, t, b, n, e)");
    Held<KOSDatabaseQuery> insert = Prepare(db.get(), u"INSERT INTO v VALUES (?, ?, ?, ?, ?, ?, ?)");
    const char16_t* text = u"Grüße \U0001D11E 名";
    std::vector<uint8_t> bytes = {0x00, 0xFF, 0x10, 0x00, 0x7F};
    const int64_t big = (int64_t{1} << 40) + 3;
    ASSERT_TRUE(insert->BindInt(0, -7));
    ASSERT_TRUE(insert->BindInt64(1, big));
    ASSERT_TRUE(insert->BindDouble(2, 2.5));
    ASSERT_TRUE(insert->BindText(3, text));
    ASSERT_TRUE(insert->BindBlob(4, bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(insert->BindNull(5));
    ASSERT_TRUE(insert->BindText(6, nullptr));
    // The bytes were copied when bound.
    std::fill(bytes.begin(), bytes.end(), uint8_t{0xAA});
    ASSERT_TRUE(insert->Run());

    Held<KOSDatabaseQuery> q = Prepare(db.get(), u"SELECT i, l, d, t, b, n, e, CAST(t AS BLOB) AS raw FROM v");
    ASSERT_TRUE(q->Run());
    ASSERT_TRUE(q->NextRow());
    const int32_t types[] = {KOS_DATABASE_TYPE_INTEGER, KOS_DATABASE_TYPE_INTEGER, KOS_DATABASE_TYPE_FLOAT,
                             KOS_DATABASE_TYPE_TEXT,    KOS_DATABASE_TYPE_BLOB,    KOS_DATABASE_TYPE_NULL,
                             KOS_DATABASE_TYPE_TEXT,    KOS_DATABASE_TYPE_BLOB};
    ASSERT_EQ(q->GetColumnCount(), std::size(types));
    for (uint32_t i = 0; i < std::size(types); ++i) EXPECT_EQ(q->GetColumnType(i), types[i]) << i;
    EXPECT_EQ(q->GetColumnType(8), KOS_DATABASE_TYPE_NONE);

    int32_t i32 = 0;
    int64_t i64 = 0;
    double d = 0;
    EXPECT_TRUE(q->GetInt(0, &i32));
    EXPECT_EQ(i32, -7);
    EXPECT_TRUE(q->GetInt64ByName(u"l", &i64));
    EXPECT_EQ(i64, big);
    i32 = 99;
    EXPECT_FALSE(q->GetInt(1, &i32)) << "a value beyond 32 bits must not be cut short";
    EXPECT_EQ(i32, 99);
    EXPECT_TRUE(q->GetDoubleByName(u"d", &d));
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(Text(q.get(), 3), kpl::ToUtf8(text));
    EXPECT_EQ(Text(q.get(), 6), "");

    Held<KOSData> blob;
    ASSERT_TRUE(q->GetBlobByName(u"b", blob.out()));
    const std::vector<uint8_t> expected = {0x00, 0xFF, 0x10, 0x00, 0x7F};
    ASSERT_EQ(blob->GetSize(), expected.size());
    EXPECT_EQ(std::memcmp(blob->GetBuffer(), expected.data(), expected.size()), 0);

    // The text is stored as UTF-16 little-endian units.
    Held<KOSData> raw;
    ASSERT_TRUE(q->GetBlob(7, raw.out()));
    const std::u16string units(text);
    ASSERT_EQ(raw->GetSize(), units.size() * 2);
    const auto* stored = static_cast<const uint8_t*>(raw->GetBuffer());
    for (size_t k = 0; k < units.size(); ++k)
        EXPECT_EQ(stored[2 * k] | (stored[2 * k + 1] << 8), units[k]) << k;
    EXPECT_FALSE(q->NextRow());
}

TEST_F(DatabaseTest, BindingRefusesMissingParametersAndBrokenText)
{
    Held<KOSDatabase> db = OpenDatabase();
    Held<KOSDatabaseQuery> q = Prepare(db.get(), u"SELECT ?, ?");
    const uint32_t badIndexes[] = {2, 1000, uint32_t{INT_MAX}, UINT32_MAX};
    for (uint32_t index : badIndexes) {
        EXPECT_FALSE(q->BindInt(index, 1)) << index;
        EXPECT_FALSE(q->BindInt64(index, 1)) << index;
        EXPECT_FALSE(q->BindDouble(index, 1)) << index;
        EXPECT_FALSE(q->BindText(index, u"x")) << index;
        EXPECT_FALSE(q->BindBlob(index, "x", 1)) << index;
        EXPECT_FALSE(q->BindNull(index)) << index;
    }
    EXPECT_FALSE(q->BindText(0, u"ends in half a pair \xD834"));
    EXPECT_TRUE(q->BindText(1, u"ok"));
    ASSERT_TRUE(q->Run());
    ASSERT_TRUE(q->NextRow());
    EXPECT_EQ(q->GetColumnType(0), KOS_DATABASE_TYPE_NULL);
    EXPECT_EQ(Text(q.get(), 1), "ok");
}

TEST_F(DatabaseTest, InsertQueriesAnswerTheRowIdTheirRunInserted)
{
    Held<KOSDatabase> db = OpenDatabase();
    Exec(db.get(), u"CREATE TABLE t (x UNIQUE)");
    Held<KOSDatabaseQuery> insert = Prepare(db.get(), u"INSERT INTO t (x) VALUES (?)");
    int64_t id = 0;
    int32_t id32 = 0;
    EXPECT_FALSE(insert->GetInt64(0, &id)) << "nothing inserted before the first Run";
    ASSERT_TRUE(insert->BindInt(0, 5));
    ASSERT_TRUE(insert->Run());
    EXPECT_TRUE(insert->GetInt64(7, &id));
    EXPECT_EQ(id, 1);
    ASSERT_TRUE(insert->Reset());
    ASSERT_TRUE(insert->BindInt(0, 6));
    ASSERT_TRUE(insert->Run());
    EXPECT_TRUE(insert->GetInt(1, &id32));
    EXPECT_EQ(id32, 2);

    // A Run that inserts nothing answers no row id, not that of an earlier insert.
    ASSERT_TRUE(insert->Reset());
    ASSERT_TRUE(insert->BindInt(0, 6));
    EXPECT_FALSE(insert->Run());
    EXPECT_EQ(LoggedTexts().back(), "KOSSQLiteDatabaseQueryImpl::Run Error: UNIQUE constraint failed: t.x\n");
    EXPECT_EQ(log->entries.back().line, 286u);
    EXPECT_EQ(log->entries.back().object, insert.get());
    id = -1;
    EXPECT_FALSE(insert->GetInt64(0, &id));
    EXPECT_EQ(id, -1);
    Held<KOSDatabaseQuery> ignored = Prepare(db.get(), u"INSERT OR IGNORE INTO t (x) VALUES (5)");
    ASSERT_TRUE(ignored->Run());
    EXPECT_FALSE(ignored->GetInt64(0, &id));

    // A row id beyond 32 bits.
    Held<KOSDatabaseQuery> far = Prepare(db.get(), u"INSERT INTO t (rowid, x) VALUES (?, ?)");
    const int64_t farId = (int64_t{1} << 32) + 5;
    ASSERT_TRUE(far->BindInt64(0, farId));
    ASSERT_TRUE(far->BindInt(1, 8));
    ASSERT_TRUE(far->Run());
    EXPECT_TRUE(far->GetInt64(0, &id));
    EXPECT_EQ(id, farId);
    id32 = -1;
    EXPECT_FALSE(far->GetInt(0, &id32));
    EXPECT_EQ(id32, -1);

    // Only an upper-case INSERT at the first character is an insert query: this one reads its
    // (absent) result column.
    Held<KOSDatabaseQuery> lower = Prepare(db.get(), u"insert into t (x) values (9)");
    ASSERT_TRUE(lower->Run());
    EXPECT_FALSE(lower->GetInt64(0, &id));
    EXPECT_EQ(Scalar(db.get(), u"SELECT count(*) FROM t"), 4);
}

TEST_F(DatabaseTest, RunStartsFromTheFirstRowAndNextRowEndsOnce)
{
    Held<KOSDatabase> db = OpenDatabase();
    Exec(db.get(), u"CREATE TABLE t (x)");
    Held<KOSDatabaseQuery> insert = Prepare(db.get(), u"INSERT INTO t VALUES (?)");
    for (int32_t x : {1, 2, 3}) {
        ASSERT_TRUE(insert->Reset());
        ASSERT_TRUE(insert->BindInt(0, x));
        ASSERT_TRUE(insert->Run());
        EXPECT_FALSE(insert->NextRow()) << "an insert has no rows, and is not run again";
    }
    EXPECT_EQ(Scalar(db.get(), u"SELECT count(*) FROM t"), 3);

    Held<KOSDatabaseQuery> q = Prepare(db.get(), u"SELECT x FROM t ORDER BY x");
    std::vector<int32_t> seen;
    ASSERT_TRUE(q->Run());
    for (int32_t x = 0; q->NextRow();) {
        ASSERT_TRUE(q->GetInt(0, &x));
        seen.push_back(x);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_FALSE(q->NextRow()) << "past the end the statement is not executed again";
    int32_t x = -1;
    EXPECT_FALSE(q->GetInt(0, &x));

    // A second Run in the middle of the rows starts again from the first.
    ASSERT_TRUE(q->Run());
    ASSERT_TRUE(q->NextRow());
    ASSERT_TRUE(q->NextRow());
    ASSERT_TRUE(q->Run());
    ASSERT_TRUE(q->NextRow());
    ASSERT_TRUE(q->GetInt(0, &x));
    EXPECT_EQ(x, 1);
}

TEST_F(DatabaseTest, ColumnsAreNamedAndFoundExactly)
{
    Held<KOSDatabase> db = OpenDatabase();
    Exec(db.get(), u"CREATE TABLE t (x, y)");
    Exec(db.get(), u"INSERT INTO t VALUES ('a', 'b')");
    Held<KOSDatabaseQuery> q = Prepare(db.get(), u"SELECT x AS Grade, y FROM t");
    Held<KOSString> s;
    EXPECT_FALSE(q->GetTextByName(u"Grade", s.out())) << "no names before the first Run";
    ASSERT_TRUE(q->Run());
    ASSERT_TRUE(q->NextRow());
    EXPECT_EQ(q->GetColumnCount(), 2u);
    ASSERT_TRUE(q->GetColumnName(0, s.out()));
    EXPECT_EQ(N(s->GetBuffer()), "Grade");
    ASSERT_TRUE(q->GetColumnName(1, s.out()));
    EXPECT_EQ(N(s->GetBuffer()), "y");
    EXPECT_FALSE(q->GetColumnName(2, s.out()));
    EXPECT_FALSE(s);

    const struct {
        const char16_t* name;
        const char* value; // null: not found
    } lookups[] = {{u"Grade", "a"}, {u"y", "b"}, {u"grade", nullptr}, {u"GRADE", nullptr},
                   {u"x", nullptr}, {u"", nullptr}, {nullptr, nullptr}};
    for (const auto& l : lookups) {
        const bool found = q->GetTextByName(l.name, s.out());
        EXPECT_EQ(found, l.value != nullptr) << (l.name ? N(l.name) : "null");
        if (found) {
            EXPECT_EQ(N(s->GetBuffer()), l.value);
        } else {
            EXPECT_FALSE(s);
        }
    }
}

TEST_F(DatabaseTest, NullValuesAndEmptyBlobsFailEveryGetter)
{
    Held<KOSDatabase> db = OpenDatabase();
    Held<KOSDatabaseQuery> q = Prepare(db.get(), u"SELECT NULL AS n, x'' AS empty, '' AS blank");
    ASSERT_TRUE(q->Run());
    ASSERT_TRUE(q->NextRow());
    EXPECT_EQ(q->GetColumnType(0), KOS_DATABASE_TYPE_NULL);
    int32_t i32 = 11;
    int64_t i64 = 12;
    double d = 13;
    Held<KOSString> s;
    Held<KOSData> data;
    EXPECT_FALSE(q->GetInt(0, &i32));
    EXPECT_FALSE(q->GetInt64(0, &i64));
    EXPECT_FALSE(q->GetDouble(0, &d));
    EXPECT_FALSE(q->GetText(0, s.out()));
    EXPECT_FALSE(q->GetBlob(0, data.out()));
    EXPECT_FALSE(q->GetIntByName(u"n", &i32));
    EXPECT_FALSE(q->GetDoubleByName(u"n", &d));
    EXPECT_EQ(i32, 11);
    EXPECT_EQ(i64, 12);
    EXPECT_EQ(d, 13);
    EXPECT_FALSE(s);
    EXPECT_FALSE(data);
    EXPECT_FALSE(q->GetBlob(1, data.out())) << "a blob of 0 bytes";
    EXPECT_FALSE(data);
    EXPECT_EQ(Text(q.get(), 2), "") << "an empty text is a value";
}

TEST_F(DatabaseTest, CloseWithALiveQueryAnswersFalseAndLetsTheFileGoWithTheQuery)
{
    const std::string path = PathOf("grades.db");
    Held<KOSDatabase> db = OpenDatabase();
    Exec(db.get(), u"CREATE TABLE t (x)");
    Held<KOSDatabaseQuery> q = Prepare(db.get(), u"SELECT x FROM t");
    ASSERT_TRUE(q->Run());
    log->entries.clear();

    EXPECT_FALSE(db->Close());
    EXPECT_FALSE(db->IsOpen());
    ASSERT_EQ(log->entries.size(), 1u);
    const LogEntry& e = log->entries[0];
    EXPECT_EQ(e.text, "KOSSQLiteDatabaseImpl::Close Error: unable to close due to unfinalized statements or unfinished "
                      "backups\n");
    EXPECT_EQ(e.source, "KOSSQLiteDatabaseImpl");
    EXPECT_EQ(e.function, "KOSSQLiteDatabaseImpl::Close");
    EXPECT_EQ(e.line, 115u);
    EXPECT_EQ(e.level, KOS_LOG_FAILURE);
    EXPECT_EQ(e.flags, KOS_LOG_RING);
    EXPECT_EQ(e.object, db.get());
    EXPECT_FALSE(db->Close());

    // The query of the closed database answers as one without a statement.
    int32_t x = 5;
    EXPECT_FALSE(q->Run());
    EXPECT_FALSE(q->NextRow());
    EXPECT_FALSE(q->Reset());
    EXPECT_FALSE(q->BindInt(0, 1));
    EXPECT_FALSE(q->GetInt(0, &x));
    EXPECT_EQ(q->GetColumnCount(), 0u);
    EXPECT_EQ(q->GetColumnType(0), KOS_DATABASE_TYPE_NONE);
    EXPECT_EQ(q->Reserved(), 0u);

    EXPECT_EQ(OpenDescriptors(path), 1);
    q.out();
    EXPECT_EQ(OpenDescriptors(path), 0) << "the file is let go with the last query";

    ASSERT_TRUE(db->Open(kpl::FromUtf8(path).c_str(), 0));
    EXPECT_EQ(Scalar(db.get(), u"SELECT count(*) FROM t"), 0);
    EXPECT_TRUE(db->Close());
    EXPECT_EQ(OpenDescriptors(path), 0);
}

TEST_F(DatabaseTest, AQueryKeepsItsDatabaseOpenUntilBothAreReleased)
{
    const std::string path = PathOf("grades.db");
    Held<KOSDatabase> db = OpenDatabase();
    Held<KOSDatabaseQuery> q = Prepare(db.get(), u"SELECT 3");
    db.out();
    ASSERT_TRUE(q->Run());
    ASSERT_TRUE(q->NextRow());
    EXPECT_EQ(OpenDescriptors(path), 1);
    q.out();
    EXPECT_EQ(OpenDescriptors(path), 0);
}

TEST_F(DatabaseTest, PrepareRefusesTextsItCannotRunWhole)
{
    Held<KOSDatabase> db = OpenDatabase();
    Exec(db.get(), u"CREATE TABLE t (x)");
    const char16_t* refused[] = {
        u"SELEC 1",
        u"INSERT INTO t VALUES (1); DELETE FROM t",
        u"INSERT INTO t VALUES (2); SELEC 1",
        u"CREATE TABLE u (y); INSERT INTO u VALUES (1)",
        u"",
        u"  ;  ",
        u"-- a comment only",
        u"SELECT 1 -- half a pair \xD800",
        nullptr,
    };
    for (const char16_t* sql : refused) {
        KOSDatabaseQuery* q = reinterpret_cast<KOSDatabaseQuery*>(0x1);
        EXPECT_FALSE(db->Prepare(sql, &q)) << (sql ? N(sql) : "null");
        EXPECT_EQ(q, nullptr);
    }
    EXPECT_EQ(Scalar(db.get(), u"SELECT count(*) FROM t"), 0) << "no part of a refused text ran";
    EXPECT_EQ(Scalar(db.get(), u"SELECT count(*) FROM sqlite_master WHERE name = 'u'"), 0);

    const char16_t* accepted[] = {
        u"SELECT 1;",
        u"SELECT 1; -- done",
        u"SELECT 1 ;; /* nothing more */ ;",
        u"CREATE TRIGGER keep BEFORE DELETE ON t BEGIN SELECT 1; SELECT 2; END",
    };
    for (const char16_t* sql : accepted) Prepare(db.get(), sql);

    log->entries.clear();
    KOSDatabaseQuery* q = nullptr;
    ASSERT_FALSE(db->Prepare(u"SELEC 1", &q));
    ASSERT_EQ(log->entries.size(), 2u);
    EXPECT_EQ(log->entries[0].text, "KOSSQLiteDatabaseQueryImpl - Error preparing statement handle: SELEC 1\n");
    EXPECT_EQ(log->entries[0].line, 718u);
    EXPECT_EQ(log->entries[1].text, "KOSSQLiteDatabaseQueryImpl::Prepare Error: near \"SELEC\": syntax error\n");
    EXPECT_EQ(log->entries[1].line, 723u);
    for (const LogEntry& e : log->entries) {
        EXPECT_EQ(e.source, "KOSSQLiteDatabaseQueryImpl");
        EXPECT_EQ(e.function, "KOSSQLiteDatabaseQueryImpl::Prepare");
        EXPECT_EQ(e.level, KOS_LOG_FAILURE);
        EXPECT_EQ(e.flags, KOS_LOG_RING);
        EXPECT_NE(e.object, nullptr);
    }

    ASSERT_TRUE(db->Close());
    EXPECT_FALSE(db->Prepare(u"SELECT 1", &q));
    EXPECT_EQ(q, nullptr);
}

TEST_F(DatabaseTest, ALockedDatabaseIsRetriedWithPausesAndThenReported)
{
    const std::u16string path = kpl::FromUtf8(PathOf("grades.db"));
    Held<KOSDatabase> holder = OpenDatabase();
    Exec(holder.get(), u"CREATE TABLE t (x)");
    Held<KOSDatabaseQuery> begin = Prepare(holder.get(), u"BEGIN EXCLUSIVE");
    Held<KOSDatabaseQuery> commit = Prepare(holder.get(), u"COMMIT");

    // Released while the writer waits: the write goes through.
    Held<KOSDatabase> writer = OpenDatabase();
    Held<KOSDatabaseQuery> insert = Prepare(writer.get(), u"INSERT INTO t VALUES (1)");
    ASSERT_TRUE(begin->Run());
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(commit->Run());
    });
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMilliseconds();
    const bool inserted = insert->Run();
    const double cpu = ThreadCpuMilliseconds() - cpuStart;
    const auto waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    release.join();
    EXPECT_TRUE(inserted);
    EXPECT_GE(waited, 250.0);
    EXPECT_LT(cpu, waited / 2) << "the wait pauses between attempts";
    EXPECT_EQ(Scalar(writer.get(), u"SELECT count(*) FROM t"), 1);

    // Held beyond the time limit: the write fails and says why.
    Held<KOSDatabase> impatient(KOSSQLiteDatabaseImpl::Create(200));
    ASSERT_TRUE(impatient->Open(path.c_str(), 0));
    Held<KOSDatabaseQuery> late = Prepare(impatient.get(), u"INSERT INTO t VALUES (2)");
    ASSERT_TRUE(begin->Reset());
    ASSERT_TRUE(begin->Run());
    EXPECT_FALSE(late->Run());
    EXPECT_EQ(LoggedTexts().back(), "KOSSQLiteDatabaseQueryImpl::Run Error: database is locked\n");
    ASSERT_TRUE(commit->Reset());
    ASSERT_TRUE(commit->Run());
    EXPECT_TRUE(late->Run());
    EXPECT_EQ(Scalar(impatient.get(), u"SELECT count(*) FROM t"), 2);
}

} // namespace
