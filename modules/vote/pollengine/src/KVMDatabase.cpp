#include "KVMDatabase.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <string>

#include "KVMManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSFileSystem.h"
#include "kpl/text.h"

KVMDatabaseImpl* KVMDatabase = nullptr;

namespace {

// The schema, in the order it is created. The table statements keep their columns in this
// order: the version INSERT and the migration's copy of QUESTION name no columns.
constexpr const char16_t* kSessionTable =
    u"CREATE TABLE IF NOT EXISTS [SESSION] ([ID] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [Type] INTEGER NOT NULL, "
    u"[ClassID] INTEGER NOT NULL, [Weight] REAL, [Points] REAL, [Name] VARCHAR, [Date] TIMESTAMP NOT NULL)";
constexpr const char16_t* kQuestionColumns =
    u"[QUESTION] ([ID] INTEGER NOT NULL PRIMARY KEY, [SessionID] INTEGER NOT NULL, [Type] INTEGER NOT NULL, "
    u"[Text] VARCHAR, [Answer1] VARCHAR, [Answer2] VARCHAR, [Answer3] VARCHAR, [Answer4] VARCHAR, [Answer5] VARCHAR, "
    u"[CorrectAnswer] INTEGER, [Weight] REAL, [AllowPartialCredit] INTEGER, [Image] BLOB)";

std::u16string QuestionTable(bool ifNotExists)
{
    return std::u16string(ifNotExists ? u"CREATE TABLE IF NOT EXISTS " : u"CREATE TABLE ") + kQuestionColumns;
}

constexpr const char16_t* kSystemInfoTable =
    u"CREATE TABLE IF NOT EXISTS [SystemInfo] ([ID] INTEGER NOT NULL, [Version] VARCHAR(20) NOT NULL, "
    u"[Date] DATETIME NOT NULL DEFAULT(DATETIME('NOW', 'LOCALTIME')), PRIMARY KEY (ID))";

constexpr const char16_t* kVersion = u"2.0";

std::u16string Narrow16(const char* text)
{
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

} // namespace

bool KDKDatabase::Open(const char16_t* path)
{
    Close();
    if (!KDKRoot.IsValid()) return false;
    KDKPtr<KOSInterface> service;
    KDKPtr<KOSDatabaseFactory> factory;
    if (!KDKRoot->GetService(&IID_KOSDatabaseFactory, &service) || !service.IsValid() ||
        !service->QueryInterface(&IID_KOSDatabaseFactory, reinterpret_cast<void**>(&factory)) || !factory.IsValid())
        return false;
    KDKPtr<KOSDatabase> database;
    if (!factory->CreateDatabase(KOS_DATABASE_ENGINE_SQLITE, &database) || !database.IsValid()) return false;
    if (!database->Open(path, 0)) return false;
    m_database = database;
    return true;
}

void KDKDatabase::Close()
{
    m_statements.clear();
    m_database.Release();
}

KOSDatabaseQuery* KDKDatabase::Cached(const std::u16string& sql)
{
    auto found = m_statements.find(sql);
    if (found != m_statements.end()) return found->second.Get();
    if (!m_database.IsValid()) return nullptr;
    KDKPtr<KOSDatabaseQuery> query;
    if (!m_database->Prepare(sql.c_str(), &query) || !query.IsValid()) return nullptr;
    KOSDatabaseQuery* borrowed = query.Get();
    m_statements.emplace(sql, std::move(query));
    return borrowed;
}

bool KDKDatabase::Prepare(const char16_t* sql, KOSDatabaseQuery** out)
{
    *out = Cached(sql);
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

KOSDatabaseQuery* KDKDatabase::SelectColumnById(const char16_t* column, const char16_t* table, uint32_t id)
{
    KOSDatabaseQuery* query = Cached(u"SELECT " + std::u16string(column) + u" FROM " + table + u" WHERE ID=?");
    if (query == nullptr) return nullptr;
    query->Reset();
    if (query->BindInt(0, static_cast<int32_t>(id))) query->Run();
    return query;
}

KOSDatabaseQuery* KDKDatabase::PrepareUpdateById(const char16_t* table, const char16_t* column, uint32_t id)
{
    KOSDatabaseQuery* query = Cached(u"UPDATE " + std::u16string(table) + u" SET " + column + u"=? WHERE ID=?");
    if (query == nullptr) return nullptr;
    query->Reset();
    if (!query->BindInt(1, static_cast<int32_t>(id))) return nullptr;
    return query;
}

bool KDKDatabase::SetNullById(const char16_t* table, const char16_t* column, uint32_t id)
{
    KOSDatabaseQuery* query = Cached(u"UPDATE " + std::u16string(table) + u" SET " + column + u"=NULL WHERE ID=?");
    if (query == nullptr) return false;
    query->Reset();
    const bool ran = query->BindInt(0, static_cast<int32_t>(id)) && query->Run();
    query->Reset();
    return ran;
}

KVMStatement::KVMStatement(const char16_t* sql)
{
    if (KVMDatabase != nullptr && KVMDatabase->Database().Prepare(sql, &m_query)) m_query->Reset();
}

KVMStatement::~KVMStatement()
{
    if (m_query == nullptr) return;
    m_query->Reset();
    m_query->Release();
}

KVMDatabaseImpl::KVMDatabaseImpl()
{
    if (KDKThreadFactory.IsValid()) KDKThreadFactory->CreateThreadSync(&m_lock);
}

KVMDatabaseImpl::~KVMDatabaseImpl() = default;

bool KVMDatabaseImpl::Open()
{
    if (!KDKSystem.IsValid()) return false;
    KDKPtr<KOSFileSystem> files;
    if (!KDKSystem->GetFileSystem(&files) || !files.IsValid()) return false;
    if (!files->ChangeDirectory(KOS_FOLDER_USER_DATA)) return false;
    for (const char16_t* folder : {u"kavra", u"vote"}) {
        files->CreateDirectory(folder);
        if (!files->ChangeDirectoryPath(folder)) return false;
    }
    KDKPtr<KOSString> path;
    if (!files->GetFullPath(u"gradebook.db", &path) || !path.IsValid()) return false;
    return OpenPath(path->GetBuffer());
}

bool KVMDatabaseImpl::OpenPath(const char16_t* path)
{
    if (!m_database.Open(path)) return false;
    // Write-ahead logging: a commit costs one append instead of rewriting pages twice, and a
    // killed process loses no commit. The log is copied back into the file every 4000 pages
    // rather than every 1000, so that a vote round's answers pay for one copy and its sync at
    // most. The switch needs the file to itself: while another program
    // opens it at the same moment it is refused at once, so it is tried again for a while; the
    // mode is kept in the file, and once one program has switched it every connection follows.
    // A file that is not a database fails here, before anything is written to it.
    if (!Execute(u"SELECT count(*) FROM sqlite_master")) {
        m_database.Close();
        return false;
    }
    bool wal = false;
    for (int attempt = 0; attempt < 500 && !(wal = Execute(u"PRAGMA journal_mode=WAL")); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!wal || !Execute(u"PRAGMA synchronous=NORMAL") || !Execute(u"PRAGMA wal_autocheckpoint=4000")) {
        m_database.Close();
        return false;
    }
    // Programs starting at once each prepare the file: the first one in creates or migrates it,
    // the others then find it current.
    if (!Execute(u"BEGIN IMMEDIATE")) {
        m_database.Close();
        return false;
    }
    const bool isNew = IsNewDatabase();
    bool ok = CreateTables() && (isNew ? SetVersion() : MigrateDatabase());
    if (ok)
        ok = Execute(u"COMMIT");
    if (!ok) {
        Execute(u"ROLLBACK");
        m_database.Close();
    }
    return ok;
}

bool KVMDatabaseImpl::Execute(const char16_t* sql)
{
    KOSDatabase* raw = m_database.Raw();
    if (raw == nullptr) return false;
    KDKPtr<KOSDatabaseQuery> query;
    if (!raw->Prepare(sql, &query) || !query.IsValid()) return false;
    const bool ran = query->Run();
    query->Reset();
    return ran;
}

bool KVMDatabaseImpl::IsNewDatabase()
{
    KOSDatabase* raw = m_database.Raw();
    KDKPtr<KOSDatabaseQuery> query;
    if (raw == nullptr || !raw->Prepare(u"SELECT name FROM sqlite_master WHERE TYPE='table' AND name='CLASS'", &query) ||
        !query.IsValid() || !query->Run())
        return false;
    return !query->NextRow();
}

bool KVMDatabaseImpl::CreateTables()
{
    const std::u16string question = QuestionTable(true);
    const char16_t* statements[] = {
        kSessionTable,
        u"CREATE TABLE IF NOT EXISTS [SESSION_STUDENT_SCORE] ([SessionID] INTEGER NOT NULL, [StudentID] INTEGER NOT NULL, "
        u"[Score] REAL NOT NULL, PRIMARY KEY( SessionID, StudentID ))",
        u"CREATE TABLE IF NOT EXISTS [CLASS] ([ID] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
        u"[Name] VARCHAR NOT NULL UNIQUE, [Hidden] BOOLEAN)",
        u"CREATE TABLE IF NOT EXISTS [STUDENT] ([ID] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [Hidden] BOOLEAN, "
        u"[StudentID] INTEGER, [FirstName] VARCHAR, [MiddleName] VARCHAR, [LastName] VARCHAR, [Gender] INTEGER, "
        u"[Birthdate] DATETIME, [Address] VARCHAR, [City] VARCHAR, [State] VARCHAR, [Zipcode] VARCHAR, [Country] VARCHAR)",
        u"CREATE TABLE IF NOT EXISTS [CLASS_STUDENT] ([ClassID] INTEGER NOT NULL, [StudentID] INTEGER NOT NULL, "
        u"[HandsetID] INTEGER, PRIMARY KEY( ClassID, StudentID ))",
        u"CREATE TABLE IF NOT EXISTS [STUDENT_ATTENDANCE] ([StudentID] INTEGER NOT NULL, [Date] TIMESTAMP NOT NULL, "
        u"[ClassID] INTEGER, [Attendance] INTEGER)",
        u"CREATE INDEX IF NOT EXISTS IDX_STUDENT_ATTENDANCE ON STUDENT_ATTENDANCE (ClassID ASC, Date ASC)",
        question.c_str(),
        u"CREATE INDEX IF NOT EXISTS [IDX_QUESTION_] ON [QUESTION]([SessionID] ASC)",
        u"CREATE TABLE IF NOT EXISTS [QUESTION_RESPONSE] ([QuestionID] INTEGER NOT NULL, [StudentID] INTEGER NOT NULL, "
        u"[Response] INTEGER NOT NULL, [ResponseTime] INTEGER NOT NULL, PRIMARY KEY( QuestionID, StudentID ))",
        // The responses with their answer, in the key's order: scores read every response of a
        // question as one range of it without visiting the table's rows. Made here also for a
        // file written before it existed; older programs keep it up to date like any index.
        u"CREATE INDEX IF NOT EXISTS [IDX_QUESTION_RESPONSE_SCORE] ON [QUESTION_RESPONSE]([QuestionID] ASC, "
        u"[StudentID] ASC, [Response] ASC)",
    };
    for (const char16_t* sql : statements)
        if (!Execute(sql)) return false;
    Execute(kSystemInfoTable);
    return true;
}

std::u16string KVMDatabaseImpl::GetVersion()
{
    KOSDatabase* raw = m_database.Raw();
    KDKPtr<KOSDatabaseQuery> query;
    KDKPtr<KOSString> text;
    if (raw == nullptr || !raw->Prepare(u"SELECT [Version] FROM [SystemInfo] WHERE ID=1", &query) || !query.IsValid() ||
        !query->Run() || !query->NextRow() || !query->GetTextByName(u"Version", &text) || !text.IsValid())
        return {};
    return text->GetBuffer();
}

bool KVMDatabaseImpl::SetVersion()
{
    // The version goes in as the literal 2.0, which the column's text affinity keeps as "2.0".
    if (GetVersion().empty())
        return Execute((u"INSERT INTO [SystemInfo] VALUES (1, " + std::u16string(kVersion) +
                        u", DATETIME('NOW', 'LOCALTIME'))").c_str());
    return Execute((u"UPDATE [SystemInfo] SET [Version]=" + std::u16string(kVersion) +
                    u", [Date]=DATETIME('NOW', 'LOCALTIME') WHERE ID=1").c_str());
}

bool KVMDatabaseImpl::MigrateDatabase()
{
    if (!GetVersion().empty()) return true;
    const std::u16string question = QuestionTable(false);
    const char16_t* steps[] = {
        u"SAVEPOINT migrate",
        u"ALTER TABLE [SESSION] ADD COLUMN [Points] REAL",
        u"ALTER TABLE QUESTION RENAME TO QUESTION_OLD",
        question.c_str(),
        u"INSERT INTO QUESTION SELECT * FROM QUESTION_OLD",
        u"DROP TABLE QUESTION_OLD",
        u"INSERT OR REPLACE INTO [SESSION_STUDENT_SCORE] ( SessionID, StudentID, Score ) SELECT "
        u"SESSION_STUDENT_SCORE.SessionID, SESSION_STUDENT_SCORE.StudentID, "
        u"SESSION_STUDENT_SCORE.Score/100.0*SUM(QUESTION.Weight) FROM [SESSION_STUDENT_SCORE], [SESSION], [QUESTION] "
        u"WHERE SESSION_STUDENT_SCORE.SessionID = SESSION.ID AND SESSION.ID = QUESTION.SessionID AND "
        u"QUESTION.CorrectAnswer != 0 GROUP BY SESSION_STUDENT_SCORE.SessionID, SESSION_STUDENT_SCORE.StudentID",
    };
    bool ok = true;
    for (const char16_t* sql : steps)
        if (!(ok = Execute(sql))) break;
    if (ok) ok = SetVersion();
    if (ok) return Execute(u"RELEASE migrate");
    Execute(u"ROLLBACK TO migrate");
    Execute(u"RELEASE migrate");
    if (KDKDebug.IsValid())
        KDKDebug->Log("KVMDatabaseImpl", __LINE__, "KVMDatabaseImpl::MigrateDatabase", KOS_LOG_FAILURE, KOS_LOG_RING, 0,
                      this, u"Database migration from v1 to v2 FAILED!");
    return false;
}

bool KVMDatabaseImpl::BeginWrite()
{
    const bool ok = Execute(m_writeDepth == 0 ? u"BEGIN IMMEDIATE" : u"SAVEPOINT kvm_write");
    if (ok) {
        ++m_writeDepth;
        if (KVMManager_ != nullptr) KVMManager_->MarkPending();
    }
    return ok;
}

bool KVMDatabaseImpl::CommitWrite()
{
    if (m_writeDepth == 0) return false;
    if (m_writeDepth > 1) {
        if (!Execute(u"RELEASE kvm_write")) {
            RollbackWrite();
            return false;
        }
        --m_writeDepth;
        if (KVMManager_ != nullptr) KVMManager_->KeepPending();
        return true;
    }
    if (!Execute(u"COMMIT")) {
        RollbackWrite();
        return false;
    }
    m_writeDepth = 0;
    if (KVMManager_ != nullptr) KVMManager_->CastPending();
    return true;
}

void KVMDatabaseImpl::RollbackWrite()
{
    if (m_writeDepth == 0) return;
    if (m_writeDepth > 1) {
        Execute(u"ROLLBACK TO kvm_write");
        Execute(u"RELEASE kvm_write");
    } else {
        Execute(u"ROLLBACK");
    }
    --m_writeDepth;
    if (KVMManager_ != nullptr) KVMManager_->DropPending();
}

std::u16string KVMFormatDay(const KOS_DATETIME& date)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d", date.year, date.month, date.day);
    return Narrow16(text);
}

std::u16string KVMFormatDateTime(const KOS_DATETIME& date)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", date.year, date.month, date.day, date.hour,
                  date.minute, date.second);
    return Narrow16(text);
}

KOS_DATETIME KVMParseDate(const char16_t* text)
{
    KOS_DATETIME date{};
    if (text == nullptr) return date;
    const std::string narrow = kpl::ToUtf8(text);
    int parts[6] = {};
    const int read = std::sscanf(narrow.c_str(), "%d-%d-%d %d:%d:%d", &parts[0], &parts[1], &parts[2], &parts[3],
                                 &parts[4], &parts[5]);
    // A text that is not a date, or a part out of its range, reads as no date at all.
    const int limits[6][2] = {{1, 9999}, {1, 12}, {1, 31}, {0, 23}, {0, 59}, {0, 60}};
    if (read < 3) return date;
    for (int i = 0; i < read; ++i)
        if (parts[i] < limits[i][0] || parts[i] > limits[i][1]) return date;
    date.year = static_cast<uint16_t>(parts[0]);
    date.month = static_cast<uint16_t>(parts[1]);
    date.day = static_cast<uint16_t>(parts[2]);
    date.hour = static_cast<uint16_t>(parts[3]);
    date.minute = static_cast<uint16_t>(parts[4]);
    date.second = static_cast<uint16_t>(parts[5]);
    return date;
}
