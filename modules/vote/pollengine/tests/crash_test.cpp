// Programs that start together or die in the middle of a write: the gradebook keeps every write
// that was reported done, no class half deleted, and stays a sound database.
#include <signal.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "BusPeer.h"
#include "VoteTest.h"

namespace {

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

} // namespace

class GradebookCrashTest : public VoteTest {
protected:
    void SetUp() override { RemoveGradebook(); }
    void TearDown() override {}
};

// Two programs opening one first-schema file at once: both start, and it is migrated once.
TEST_F(GradebookCrashTest, TwoProgramsOpenAFirstSchemaFileAtOnce)
{
    std::ifstream in(std::string(KAVRA_POLLENGINE_FIXTURES) + "/first_schema.sql");
    std::stringstream schema;
    schema << in.rdbuf();
    for (int round = 0; round < 20; ++round) {
        RemoveGradebook();
        std::filesystem::create_directories(GradebookFolder());
        {
            Sql db(GradebookPath(), true);
            db.Exec(schema.str());
        }
        BusPeer first(KAVRA_POLLENGINE_PEER, {"open", s_core->install->Install()});
        BusPeer second(KAVRA_POLLENGINE_PEER, {"open", s_core->install->Install()});
        ASSERT_TRUE(first.Expect("ready"));
        ASSERT_TRUE(second.Expect("ready"));
        first.Send("go");
        second.Send("go");
        EXPECT_EQ(first.Expect("open").value_or(""), "open 1") << "round " << round;
        EXPECT_EQ(second.Expect("open").value_or(""), "open 1") << "round " << round;
        first.Stop();
        second.Stop();
        Sql db(GradebookPath());
        EXPECT_EQ(db.One("SELECT Score FROM SESSION_STUDENT_SCORE WHERE SessionID=1"), "2.5") << "round " << round;
        EXPECT_EQ(db.Count("SELECT count(*) FROM pragma_table_info('SESSION') WHERE name='Points'"), 1);
    }
}

TEST_F(GradebookCrashTest, AKilledWriterLosesNoReportedWrite)
{
    std::mt19937 random(20121107);
    const std::string path = GradebookFolder() + "/crash.db";
    std::filesystem::create_directories(GradebookFolder());
    bool anyResponse = false, anyDeleted = false;
    for (int round = 0; round < 30; ++round) {
        // What this round's writer reported: (class, question, student) -> value;
        // (student, class|day) -> value.
        std::map<std::tuple<std::string, std::string, std::string>, std::string> responses;
        std::map<std::pair<std::string, std::string>, std::string> attendance;
        std::set<std::string> deleted, made;
        {
            BusPeer writer(KAVRA_POLLENGINE_PEER, {"writer", s_core->install->Install(), path});
            ASSERT_TRUE(writer.Expect("writing", std::chrono::seconds(20))) << "round " << round;
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 100));
            writer.Kill();
            for (const std::string& line : writer.Collect("", std::chrono::milliseconds(50))) {
                const std::vector<std::string> w = Words(line);
                if (w.size() == 6 && w[0] == "made") made.insert(w[1]);
                if (w.size() == 5 && w[0] == "response") responses[{w[1], w[2], w[3]}] = w[4];
                if (w.size() == 5 && w[0] == "attend") attendance[{w[1], w[2] + "|" + w[3]}] = w[4];
                if (w.size() == 2 && w[0] == "deleted") deleted.insert(w[1]);
            }
        }
        Sql db(path);
        ASSERT_EQ(db.One("PRAGMA integrity_check"), "ok") << "round " << round;
        for (const auto& [key, value] : responses) {
            const auto& [classId, questionId, studentId] = key;
            // A class deleted later (reported or not) took its questions' responses along, and
            // question ids are used again after that.
            const std::string row = db.One("SELECT Response FROM QUESTION_RESPONSE WHERE QuestionID=" + questionId +
                                           " AND StudentID=" + studentId);
            const bool gone = db.Count("SELECT count(*) FROM CLASS WHERE ID=" + classId) == 0;
            // The writer answers for each student twice (v, then v + 3): a later answer may have
            // been stored after the last report.
            if (!gone) {
                const int stored = std::atoi(row.c_str()), reported = std::atoi(value.c_str());
                EXPECT_TRUE(!row.empty() && stored >= reported && (stored - reported) % 3 == 0)
                    << "question " << questionId << " student " << studentId << ": " << row << " for " << value;
            }
        }
        for (const auto& [key, value] : attendance) {
            const std::string classId = key.second.substr(0, key.second.find('|'));
            const std::string day = key.second.substr(key.second.find('|') + 1);
            // A class deleted (reported or not) took its attendance along.
            if (deleted.count(classId) != 0 || db.Count("SELECT count(*) FROM CLASS WHERE ID=" + classId) == 0) continue;
            char text[16];
            std::snprintf(text, sizeof text, "2012-03-%.2d", std::atoi(day.c_str()));
            // The day's row is there (a later, unreported value may have replaced the reported one).
            EXPECT_NE(db.One("SELECT Attendance FROM STUDENT_ATTENDANCE WHERE StudentID=" + key.first + " AND ClassID=" +
                             classId + " AND Date='" + text + "'"),
                      "")
                << "student " << key.first << " class " << classId << " reported " << value;
        }
        for (const std::string& id : deleted)
            for (const char* sql : {"SELECT count(*) FROM CLASS WHERE ID=", "SELECT count(*) FROM CLASS_STUDENT WHERE ClassID=",
                                    "SELECT count(*) FROM SESSION WHERE ClassID=",
                                    "SELECT count(*) FROM STUDENT_ATTENDANCE WHERE ClassID="})
                EXPECT_EQ(db.Count(sql + id), 0) << sql << id;
        // No class half deleted: a class row without its members or sessions, or the reverse.
        EXPECT_EQ(db.Count("SELECT count(*) FROM CLASS_STUDENT WHERE ClassID NOT IN (SELECT ID FROM CLASS)"), 0);
        EXPECT_EQ(db.Count("SELECT count(*) FROM SESSION WHERE ClassID NOT IN (SELECT ID FROM CLASS)"), 0);
        EXPECT_EQ(db.Count("SELECT count(*) FROM QUESTION WHERE SessionID NOT IN (SELECT ID FROM SESSION)"), 0);
        EXPECT_EQ(db.Count("SELECT count(*) FROM QUESTION_RESPONSE WHERE QuestionID NOT IN (SELECT ID FROM QUESTION)"), 0);
        for (const std::string& id : made)
            if (deleted.count(id) == 0 && db.Count("SELECT count(*) FROM CLASS WHERE ID=" + id) == 1) {
                EXPECT_EQ(db.Count("SELECT count(*) FROM CLASS_STUDENT WHERE ClassID=" + id), 3) << "class " << id;
            }
        anyResponse |= !responses.empty();
        anyDeleted |= !deleted.empty();
    }
    EXPECT_TRUE(anyResponse);
    EXPECT_TRUE(anyDeleted);
}
