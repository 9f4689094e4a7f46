// The gradebook file: where it lies, its schema and version, the migration of a first-schema
// file, and files that must not be touched.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "KOSRefCounted.h"
#include "RecordingLog.h"
#include "VoteTest.h"

namespace {

std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(KAVRA_POLLENGINE_FIXTURES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A first-schema gradebook at the user's gradebook path.
void WriteFirstSchema(const std::string& extra = "")
{
    std::filesystem::create_directories(GradebookFolder());
    Sql db(GradebookPath(), true);
    db.Exec(ReadFixture("first_schema.sql"));
    if (!extra.empty()) db.Exec(extra);
}

// The whole content of a file: its schema and every row of every table.
std::vector<std::string> Snapshot(Sql& db)
{
    std::vector<std::string> all = db.Rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    for (const std::string& table : db.Rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"))
        for (const std::string& row : db.Rows("SELECT * FROM [" + table + "]")) all.push_back(table + ":" + row);
    return all;
}

} // namespace

class GradebookFileTest : public VoteTest {
protected:
    void SetUp() override { RemoveGradebook(); }
    void TearDown() override { KVMStopModel(); }
};

TEST_F(GradebookFileTest, ANewFileHasTheSchemaInDeclaredOrderAndVersionTwo)
{
    std::filesystem::remove_all(GradebookFolder());
    ASSERT_TRUE(KVMStartModel());
    ASSERT_TRUE(std::filesystem::exists(GradebookPath()));
    Sql db(GradebookPath());
    EXPECT_EQ(db.Rows("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              (std::vector<std::string>{"CLASS", "CLASS_STUDENT", "QUESTION", "QUESTION_RESPONSE", "SESSION",
                                        "SESSION_STUDENT_SCORE", "STUDENT", "STUDENT_ATTENDANCE", "SystemInfo"}));
    EXPECT_EQ(db.Rows("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'IDX_%' ORDER BY name"),
              (std::vector<std::string>{"IDX_QUESTION_", "IDX_QUESTION_RESPONSE_SCORE", "IDX_STUDENT_ATTENDANCE"}));
    auto columns = [&db](const std::string& table) {
        std::string names;
        for (const std::string& row : db.Rows("SELECT name FROM pragma_table_info('" + table + "')"))
            names += (names.empty() ? "" : ",") + row;
        return names;
    };
    EXPECT_EQ(columns("SESSION"), "ID,Type,ClassID,Weight,Points,Name,Date");
    EXPECT_EQ(columns("QUESTION"), "ID,SessionID,Type,Text,Answer1,Answer2,Answer3,Answer4,Answer5,CorrectAnswer,"
                                   "Weight,AllowPartialCredit,Image");
    EXPECT_EQ(columns("STUDENT"), "ID,Hidden,StudentID,FirstName,MiddleName,LastName,Gender,Birthdate,Address,City,"
                                  "State,Zipcode,Country");
    EXPECT_EQ(columns("STUDENT_ATTENDANCE"), "StudentID,Date,ClassID,Attendance");
    EXPECT_EQ(columns("SystemInfo"), "ID,Version,Date");
    EXPECT_EQ(db.One("SELECT ID, Version, typeof(Version) FROM SystemInfo"), "1|2.0|text");
    // Local time of the write, to the minute.
    EXPECT_EQ(db.Count("SELECT abs(strftime('%s', Date) - strftime('%s', 'now', 'localtime')) < 120 FROM SystemInfo"), 1);
    EXPECT_EQ(db.One("PRAGMA encoding"), "UTF-16le");
    EXPECT_EQ(db.One("PRAGMA journal_mode"), "wal");
}

TEST_F(GradebookFileTest, ReopeningChangesNothingNotEvenTheVersionDate)
{
    ASSERT_TRUE(KVMStartModel());
    KVMStopModel();
    std::vector<std::string> before;
    {
        Sql db(GradebookPath());
        db.Exec("UPDATE SystemInfo SET Date='2001-02-03 04:05:06'");
        before = Snapshot(db);
    }
    ASSERT_TRUE(KVMStartModel());
    KVMStopModel();
    Sql db(GradebookPath());
    EXPECT_EQ(Snapshot(db), before);
}

// A version 2.0 file written before the response index existed gets it when opened, its rows
// and the rest of its schema as they were.
TEST_F(GradebookFileTest, AFileWithoutTheResponseIndexGetsItWhenOpened)
{
    ASSERT_TRUE(KVMStartModel());
    KDKPtr<KVMClass> owner;
    KDKPtr<KVMStudent> student;
    KDKPtr<KVMSession> session;
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(KVMManager_->CreateClass(u"Art", false, &owner) &&
                KVMManager_->CreateStudent(u"Ada", u"", u"Lovelace", false, &student) &&
                owner->AddStudent(student.Get()) &&
                student->SetAttendance(KOS_DATETIME{2012, 3, 0, 19, 0, 0, 0, 0}, owner.Get(), KVM_ATTENDANCE_PRESENT) &&
                owner->CreateSession(u"Quiz", 0, KOS_DATETIME{2012, 3, 0, 19, 9, 0, 0, 0}, &session) &&
                session->CreateQuestion(2, &question) && question->SetCorrectAnswer(0x1) && question->SetWeight(2.0f) &&
                question->SetResponse(student.Get(), 0x1, 5));
    owner.Release();
    student.Release();
    session.Release();
    question.Release();
    KVMStopModel();
    std::vector<std::string> before;
    {
        Sql db(GradebookPath());
        db.Exec("DROP INDEX IDX_QUESTION_RESPONSE_SCORE");
        before = Snapshot(db);
    }
    ASSERT_TRUE(KVMStartModel());
    KVMStopModel();
    Sql db(GradebookPath());
    std::vector<std::string> after = Snapshot(db);
    const auto index = std::find_if(after.begin(), after.end(), [](const std::string& row) {
        return row.rfind("index|IDX_QUESTION_RESPONSE_SCORE|", 0) == 0;
    });
    ASSERT_NE(index, after.end());
    after.erase(index);
    EXPECT_EQ(after, before);
}

// A first-schema file comes out at version 2.0: Points added last, scores in points where the
// session has scorable questions, rows kept, the question index back only at the next Open.
TEST_F(GradebookFileTest, AFirstSchemaFileIsMigrated)
{
    WriteFirstSchema();
    ASSERT_TRUE(KVMStartModel());
    KVMStopModel();
    {
        Sql db(GradebookPath());
        EXPECT_EQ(db.One("SELECT group_concat(name) FROM pragma_table_info('SESSION')"), "ID,Type,ClassID,Weight,Name,Date,Points");
        struct Case {
            const char* what;
            std::string sql, expected;
        } cases[] = {
            {"50 % of weights 2 + 3", "SELECT Score FROM SESSION_STUDENT_SCORE WHERE SessionID=1", "2.5"},
            {"no scorable question keeps the score", "SELECT Score FROM SESSION_STUDENT_SCORE WHERE SessionID=2", "70.0"},
            {"questions copied by position", "SELECT group_concat(ID || ':' || Text || ':' || CorrectAnswer || ':' || Weight) FROM QUESTION",
             "1:First:1:2.0,2:Second:4:3.0,3:Opinion:0:5.0"},
            {"responses kept", "SELECT * FROM QUESTION_RESPONSE", "1|1|1|12"},
            {"version", "SELECT Version FROM SystemInfo WHERE ID=1", "2.0"},
            {"no old table", "SELECT count(*) FROM sqlite_master WHERE name='QUESTION_OLD'", "0"},
            {"question index gone with the old table", "SELECT count(*) FROM sqlite_master WHERE name='IDX_QUESTION_'", "0"},
            {"response index made", "SELECT count(*) FROM sqlite_master WHERE name='IDX_QUESTION_RESPONSE_SCORE'", "1"},
        };
        for (const Case& c : cases) EXPECT_EQ(db.One(c.sql), c.expected) << c.what;
    }
    ASSERT_TRUE(KVMStartModel());
    KVMStopModel();
    Sql db(GradebookPath());
    EXPECT_EQ(db.Count("SELECT count(*) FROM sqlite_master WHERE name='IDX_QUESTION_'"), 1);
    EXPECT_EQ(db.One("SELECT Score FROM SESSION_STUDENT_SCORE WHERE SessionID=1"), "2.5") << "migrated once only";
}

TEST_F(GradebookFileTest, AVersionRowWithoutClassTableCountsAsNewAndIsUpdated)
{
    std::filesystem::create_directories(GradebookFolder());
    {
        Sql db(GradebookPath(), true);
        db.Exec("CREATE TABLE [SystemInfo] ([ID] INTEGER NOT NULL, [Version] VARCHAR(20) NOT NULL, [Date] DATETIME NOT "
                "NULL, PRIMARY KEY (ID)); INSERT INTO SystemInfo VALUES (1, '1.5', '2001-01-01 00:00:00')");
    }
    ASSERT_TRUE(KVMStartModel());
    KVMStopModel();
    Sql db(GradebookPath());
    EXPECT_EQ(db.Count("SELECT count(*) FROM sqlite_master WHERE name='CLASS'"), 1);
    EXPECT_EQ(db.Rows("SELECT ID, Version FROM SystemInfo"), std::vector<std::string>{"1|2.0"});
    EXPECT_NE(db.One("SELECT Date FROM SystemInfo"), "2001-01-01 00:00:00");
}

// A QUESTION table of twelve columns cannot be copied: the file stays exactly as it was, the
// model does not start, and the failure is logged.
TEST_F(GradebookFileTest, AFailedMigrationLeavesTheFileAsItWas)
{
    WriteFirstSchema("DROP TABLE QUESTION; CREATE TABLE QUESTION (ID INTEGER NOT NULL PRIMARY KEY, SessionID INTEGER NOT "
                     "NULL, Type INTEGER NOT NULL, Text VARCHAR, Answer1 VARCHAR, Answer2 VARCHAR, Answer3 VARCHAR, "
                     "Answer4 VARCHAR, Answer5 VARCHAR, CorrectAnswer INTEGER, Weight REAL, AllowPartialCredit INTEGER);"
                     "INSERT INTO QUESTION VALUES (1, 1, 0, 'First', 'a', 'b', NULL, NULL, NULL, 1, 2, 0)");
    std::vector<std::string> before;
    {
        Sql db(GradebookPath());
        before = Snapshot(db);
    }
    KDKPtr<KOSDebug> saved = KDKDebug;
    auto* log = new RecordingLog;
    KDKDebug.Attach(log);
    EXPECT_FALSE(KVMStartModel());
    EXPECT_EQ(KVMManager_, nullptr);
    EXPECT_EQ(KVMDatabase, nullptr);
    bool logged = false;
    for (const LogEntry& entry : log->entries)
        logged |= entry.text == "Database migration from v1 to v2 FAILED!" && entry.level == KOS_LOG_FAILURE &&
                  entry.function == "KVMDatabaseImpl::MigrateDatabase";
    KDKDebug = saved;
    EXPECT_TRUE(logged);
    Sql db(GradebookPath());
    EXPECT_EQ(Snapshot(db), before);
}

TEST_F(GradebookFileTest, AFileThatIsNotADatabaseFailsAndStaysUntouched)
{
    std::filesystem::create_directories(GradebookFolder());
    const std::string junk(3000, 'x');
    {
        std::ofstream out(GradebookPath(), std::ios::binary);
        out << junk;
    }
    EXPECT_FALSE(KVMStartModel());
    std::ifstream in(GradebookPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), junk);
    EXPECT_FALSE(std::filesystem::exists(GradebookPath() + "-wal"));
}
