// Reading pool archives: the manifest, the pictures, the questions kept and their answers, the
// order of the questions, and the results of archives without a usable pool.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "KOMExamViewPool.h"
#include "QuizPoolFixtures.h"
#include "QuizTestSupport.h"
#include "kpl/text.h"

namespace {

class PoolReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = ::testing::TempDir() + "quiz-pool.XXXXXX";
        ASSERT_NE(mkdtemp(m_folder.data()), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::u16string Zip(const PoolEntries& entries) { return WritePoolArchive(m_folder, m_count++, entries); }

    int32_t Read(const std::u16string& path)
    {
        state = KOMExamViewLoadState();
        return ReadExamViewPool(path.c_str(), Pictures(), state);
    }

    int32_t ReadPool(const std::string& pool) { return Read(Zip({{u"imsmanifest.xml", kManifest}, {u"pool.dat", pool}})); }

    // Pictures are text "W H" here; the reader sees the extension too.
    KOMExamViewPictureReader Pictures()
    {
        return [this](KOSIO* entry, const std::u16string& extension) {
            extensions.push_back(extension);
            char text[32] = {};
            uint32_t done = 0;
            entry->Read(text, 1, sizeof text - 1, &done);
            unsigned w = 0, h = 0;
            return std::sscanf(text, "%u %u", &w, &h) == 2 ? QuizPicture(w, h) : KDKPtr<KGSImage>();
        };
    }

    std::vector<std::u16string> Keys() const
    {
        std::vector<std::u16string> keys;
        for (const auto& [key, question] : state.questions) keys.push_back(key);
        return keys;
    }

    // The first text of each answer of a question, "*" before the correct one.
    std::vector<std::u16string> Answers(const std::u16string& key) const
    {
        std::vector<std::u16string> answers;
        for (const KOMExamViewAnswer& answer : state.questions.at(key).answers)
            answers.push_back((answer.correct ? u"*" : u"") + ItemTexts(answer.items.Get()).at(0));
        return answers;
    }

    KOMExamViewLoadState state;
    std::vector<std::u16string> extensions;

private:
    std::string m_folder;
    int m_count = 0;
};

TEST_F(PoolReader, QuestionsAreOrderedByTheirNumbers)
{
    std::string list, questions;
    for (const char* id : {"q2", "q10", "q1", "item", " x7"}) {
        list += Listed(id, "QUESTION_TRUEFALSE");
        questions += QuestionElement("QUESTION_TRUEFALSE", id, std::string("Question ") + id, kTrueFalse, "t");
    }
    ASSERT_EQ(ReadPool(Pool(list, questions)), KOM_EXAMVIEW_LOADED);
    EXPECT_EQ(Keys(), (std::vector<std::u16string>{u"0001", u"0002", u"0007", u"0010", u"item"}));
    EXPECT_EQ(ItemTexts(state.questions.at(u"0010").items.Get()), std::vector<std::u16string>{u"Question q10"});
    const KOMExamViewQuestion& q = state.questions.at(u"0001");
    EXPECT_EQ(q.kind, KOM_EXAMVIEW_TRUE_FALSE);
    EXPECT_EQ(q.points, 1);
    EXPECT_EQ(std::vector<float>(q.questionRect, q.questionRect + 4), (std::vector<float>{10, 400, 505, 755}));
    EXPECT_EQ(std::vector<float>(q.answerRect, q.answerRect + 4), (std::vector<float>{550, 127, 997, 377}));
}

TEST_F(PoolReader, AnswersKeptAndTheirOrder)
{
    std::vector<std::pair<std::string, std::string>> seven;
    for (int i = 1; i <= 7; ++i) seven.push_back({"a" + std::to_string(i), "Answer " + std::to_string(i)});
    const std::string questions =
        QuestionElement("QUESTION_MULTIPLECHOICE", "q1", "Seven", seven, "a6") +
        QuestionElement("QUESTION_TRUEFALSE", "q2", "Third", {{"x", "Yes"}, {"y", "No"}, {"z", "Maybe"}}, "z") +
        QuestionElement("QUESTION_MULTIPLECHOICE", "q3", "Ids", {{"a2", "Two"}, {"a10", "Ten"}, {"b", "Bee"}}, "b") +
        QuestionElement("QUESTION_MULTIPLECHOICE", "q4", "One usable", {{"a", "Only"}, {"b", "&amp;nbsp;"}}, "a") +
        QuestionElement("QUESTION_MULTIPLECHOICE", "q5", "Correct empty", {{"a", "A"}, {"b", ""}, {"c", "C"}}, "b") +
        QuestionElement("QUESTION_MULTIPLECHOICE", "q6", "Correct absent", {{"a", "A"}, {"b", "B"}}, "c") +
        QuestionElement("QUESTION_MULTIPLECHOICE", "q7", "&amp;nbsp;", {{"a", "A"}, {"b", "B"}}, "a") +
        QuestionElement("QUESTION_MULTIPLECHOICE", "q8", "No id", {{"", "A"}, {"b", "B"}, {"c", "C"}}, "c");
    std::string list;
    for (int i = 1; i <= 8; ++i)
        list += Listed("q" + std::to_string(i), i == 2 ? "QUESTION_TRUEFALSE" : "QUESTION_MULTIPLECHOICE");
    ASSERT_EQ(ReadPool(Pool(list, questions)), KOM_EXAMVIEW_LOADED);
    EXPECT_EQ(Keys(), (std::vector<std::u16string>{u"0001", u"0002", u"0003", u"0008"}));
    // The first four and the correct one, by id.
    EXPECT_EQ(Answers(u"0001"), (std::vector<std::u16string>{u"Answer 1", u"Answer 2", u"Answer 3", u"Answer 4",
                                                             u"*Answer 6"}));
    EXPECT_EQ(std::vector<float>(state.questions.at(u"0001").answerRect, state.questions.at(u"0001").answerRect + 4),
              (std::vector<float>{550, 8, 850, 158}));
    EXPECT_EQ(Answers(u"0002"), (std::vector<std::u16string>{u"Yes", u"*Maybe"}));
    EXPECT_EQ(Answers(u"0003"), (std::vector<std::u16string>{u"Ten", u"Two", u"*Bee"}));
    EXPECT_EQ(Answers(u"0008"), (std::vector<std::u16string>{u"B", u"*C"}));
}

TEST_F(PoolReader, TrueFalseAnswersStandInTheOrderOfTheirLetters)
{
    // The labels are T then F: an answer that reads "True" (in any case) comes first, whatever the
    // pool's order; answers of other words keep the pool's order.
    const std::string questions =
        QuestionElement("QUESTION_TRUEFALSE", "q1", "Falsefirst", {{"f", "False"}, {"t", "True"}}, "t") +
        QuestionElement("QUESTION_TRUEFALSE", "q2", "Shouting", {{"a", "FALSE"}, {"b", " true "}}, "a") +
        QuestionElement("QUESTION_TRUEFALSE", "q3", "Inorder", {{"a", "True"}, {"b", "False"}}, "b") +
        QuestionElement("QUESTION_TRUEFALSE", "q4", "Words", {{"a", "No"}, {"b", "Yes"}}, "b");
    std::string list;
    for (int i = 1; i <= 4; ++i) list += Listed("q" + std::to_string(i), "QUESTION_TRUEFALSE");
    ASSERT_EQ(ReadPool(Pool(list, questions)), KOM_EXAMVIEW_LOADED);
    EXPECT_EQ(Answers(u"0001"), (std::vector<std::u16string>{u"*True", u"False"}));
    EXPECT_EQ(Answers(u"0002"), (std::vector<std::u16string>{u"true", u"*FALSE"}));
    EXPECT_EQ(Answers(u"0003"), (std::vector<std::u16string>{u"True", u"*False"}));
    EXPECT_EQ(Answers(u"0004"), (std::vector<std::u16string>{u"No", u"*Yes"}));
}

TEST_F(PoolReader, PointsAndClasses)
{
    const std::string list = Listed("q1", "QUESTION_TRUEFALSE", "1200") + Listed("q2", "QUESTION_TRUEFALSE", " -3x") +
                             Listed("q3", "QUESTION_TRUEFALSE", "many") + Listed("q4", "QUESTION_MULTIPLEANSWER") +
                             Listed("", "QUESTION_TRUEFALSE") + Listed("q5", "question_truefalse");
    std::string questions;
    for (const char* id : {"q1", "q2", "q3", "q5"})
        questions += QuestionElement("QUESTION_TRUEFALSE", id, "Q", kTrueFalse, "f");
    questions += QuestionElement("QUESTION_MULTIPLEANSWER", "q4", "Q", kTrueFalse, "f");
    ASSERT_EQ(ReadPool(Pool(list, questions)), KOM_EXAMVIEW_LOADED);
    EXPECT_EQ(Keys(), (std::vector<std::u16string>{u"0001", u"0002", u"0003"}));
    EXPECT_EQ(state.questions.at(u"0001").points, 1200);
    EXPECT_EQ(state.questions.at(u"0002").points, -3);
    EXPECT_EQ(state.questions.at(u"0003").points, 1);
    EXPECT_EQ(ItemTexts(state.questions.at(u"0001").items.Get()), std::vector<std::u16string>{u"Q"});
}

TEST_F(PoolReader, OnlyAnElementOfTheListedClassGivesTheQuestion)
{
    // q1 is listed true/false and q2 multiple choice; each also has an element of the other class.
    const std::string list = Listed("q1", "QUESTION_TRUEFALSE") + Listed("q2", "QUESTION_MULTIPLECHOICE") +
                             Listed("q3", "QUESTION_TRUEFALSE");
    const std::string questions =
        QuestionElement("QUESTION_TRUEFALSE", "q1", "Sky", kTrueFalse, "t") +
        QuestionElement("QUESTION_MULTIPLECHOICE", "q1", "Pick", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, "c") +
        QuestionElement("QUESTION_MULTIPLECHOICE", "q2", "Pick", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, "b") +
        QuestionElement("QUESTION_TRUEFALSE", "q2", "Sky", kTrueFalse, "f") +
        QuestionElement("QUESTION_MULTIPLECHOICE", "q3", "Alone", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, "a");
    ASSERT_EQ(ReadPool(Pool(list, questions)), KOM_EXAMVIEW_LOADED);
    // q3 stays listed without answers (no element of its class): it gets no page.
    EXPECT_EQ(Keys(), (std::vector<std::u16string>{u"0001", u"0002", u"q3"}));
    EXPECT_TRUE(state.questions.at(u"q3").answers.empty());
    EXPECT_EQ(ItemTexts(state.questions.at(u"0001").items.Get()), std::vector<std::u16string>{u"Sky"});
    EXPECT_EQ(state.questions.at(u"0001").answers.size(), 2u);
    EXPECT_EQ(Answers(u"0002"), (std::vector<std::u16string>{u"A", u"*B", u"C"}));
}

TEST_F(PoolReader, PicturesOfTheManifest)
{
    const std::string pool = Pool(Listed("q1", "QUESTION_TRUEFALSE"),
                                  QuestionElement("QUESTION_TRUEFALSE", "q1", "See &lt;img src=\"q1.gif\"&gt;",
                                                  {{"t", "&lt;img src=\"A.PNG\"&gt;"}, {"f", "No"}}, "t"));
    ASSERT_EQ(Read(Zip({{u"imsmanifest.xml", kManifest}, {u"pool.dat", pool}, {u"res00001/q1.gif", "4 3"},
                        {u"res00001/A.PNG", "5 6"}, {u"q1.gif", "9 9"}})),
              KOM_EXAMVIEW_LOADED);
    EXPECT_EQ(extensions, (std::vector<std::u16string>{u"gif", u"png"}));
    ASSERT_EQ(state.tables.pictures.size(), 2u);
    EXPECT_EQ(state.tables.pictures.at(u"q1.gif")->GetWidth(), 4u);
    EXPECT_EQ(state.tables.pictures.at(u"A.PNG")->GetHeight(), 6u);
    const std::vector<KGSImage*> pictures = {state.tables.pictures.at(u"q1.gif").Get(),
                                             state.tables.pictures.at(u"A.PNG").Get()};
    EXPECT_EQ(ItemTexts(state.questions.at(u"0001").items.Get(), pictures),
              (std::vector<std::u16string>{u"See", u"[picture 0]"}));
    EXPECT_EQ(ItemTexts(state.questions.at(u"0001").answers.at(1).items.Get(), pictures),
              (std::vector<std::u16string>{u"[picture 1]"}));
}

TEST_F(PoolReader, ArchivesWithoutAUsablePool)
{
    const std::string good = Pool(Listed("q1", "QUESTION_TRUEFALSE"),
                                  QuestionElement("QUESTION_TRUEFALSE", "q1", "Q", kTrueFalse, "t"));
    const std::string noFile =
        "<manifest><resources><resource baseurl=\"r\"/><resource file=\"pool.dat\"/></resources></manifest>";
    struct Case {
        const char* what;
        PoolEntries entries;
        int32_t result;
    };
    const Case cases[] = {
        {"no manifest", {{u"pool.dat", good}}, KOM_EXAMVIEW_NO_QUESTIONS},
        {"no file attribute", {{u"imsmanifest.xml", noFile}, {u"pool.dat", good}}, KOM_EXAMVIEW_NO_QUESTIONS},
        {"manifest not XML", {{u"imsmanifest.xml", "<manifest>"}, {u"pool.dat", good}}, KOM_EXAMVIEW_NO_QUESTIONS},
        {"no pool entry", {{u"imsmanifest.xml", kManifest}}, KOM_EXAMVIEW_NO_QUESTIONS},
        {"only multiple answers",
         {{u"imsmanifest.xml", kManifest},
          {u"pool.dat", Pool(Listed("q1", "QUESTION_MULTIPLEANSWER"),
                             QuestionElement("QUESTION_MULTIPLEANSWER", "q1", "Q", kTrueFalse, "t"))}},
         KOM_EXAMVIEW_NO_QUESTIONS},
        {"no correct answer",
         {{u"imsmanifest.xml", kManifest},
          {u"pool.dat", Pool(Listed("q1", "QUESTION_MULTIPLECHOICE"),
                             QuestionElement("QUESTION_MULTIPLECHOICE", "q1", "Q", kTrueFalse, ""))}},
         KOM_EXAMVIEW_NO_QUESTIONS},
        {"billion laughs",
         {{u"imsmanifest.xml", kManifest},
          {u"pool.dat", "<?xml version=\"1.0\"?><!DOCTYPE POOL [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;"
                        "&a;&a;&a;&a;\">]><POOL><QUESTIONLIST>&b;</QUESTIONLIST></POOL>"}},
         KOM_EXAMVIEW_NO_QUESTIONS},
        // Listed without a question element: the question stays, without answers.
        {"listed only", {{u"imsmanifest.xml", kManifest}, {u"pool.dat", Pool(Listed("q1", "QUESTION_TRUEFALSE"), "")}},
         KOM_EXAMVIEW_LOADED},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(Zip(c.entries)), c.result) << c.what;
    EXPECT_EQ(Keys(), std::vector<std::u16string>{u"q1"});
    EXPECT_TRUE(state.questions.at(u"q1").answers.empty());

    const std::string notZip = "plain text, not an archive";
    const std::u16string path = Zip({}) + u".txt";
    FILE* f = std::fopen(kpl::ToUtf8(path).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(notZip.data(), 1, notZip.size(), f);
    std::fclose(f);
    EXPECT_EQ(Read(path), KOM_EXAMVIEW_NOT_AN_ARCHIVE);
    EXPECT_EQ(Read(path + u".missing"), KOM_EXAMVIEW_NOT_AN_ARCHIVE);
}

TEST_F(PoolReader, HostilePools)
{
    // A manifest and a pool that inflate beyond the cap are not read.
    std::string huge = "<manifest><resources><resource file=\"pool.dat\"/></resources>";
    huge.append(KOM_EXAMVIEW_MAX_XML_BYTES, ' ');
    huge += "</manifest>";
    const std::string good = Pool(Listed("q1", "QUESTION_TRUEFALSE"),
                                  QuestionElement("QUESTION_TRUEFALSE", "q1", "Q", kTrueFalse, "t"));
    EXPECT_EQ(Read(Zip({{u"imsmanifest.xml", huge}, {u"pool.dat", good}})), KOM_EXAMVIEW_NO_QUESTIONS);
    std::string hugePool = good;
    hugePool.insert(hugePool.size() - 7, KOM_EXAMVIEW_MAX_XML_BYTES, ' ');
    EXPECT_EQ(ReadPool(hugePool), KOM_EXAMVIEW_NO_QUESTIONS);

    // 20,000 questions are read; a pool of 100,000 is beyond the cap.
    std::string list, questions;
    for (int i = 0; i < 20000; ++i) {
        const std::string id = "q" + std::to_string(i);
        list += Listed(id, "QUESTION_TRUEFALSE");
        questions += QuestionElement("QUESTION_TRUEFALSE", id, "Q", kTrueFalse, "t");
    }
    EXPECT_EQ(ReadPool(Pool(list, questions)), KOM_EXAMVIEW_LOADED);
    EXPECT_EQ(state.questions.size(), 20000u);
    EXPECT_EQ(state.questions.begin()->first, u"0000");
    EXPECT_EQ(state.questions.rbegin()->first, u"9999");
    for (int i = 20000; i < 100000; ++i) {
        const std::string id = "q" + std::to_string(i);
        list += Listed(id, "QUESTION_TRUEFALSE");
        questions += QuestionElement("QUESTION_TRUEFALSE", id, "Q", kTrueFalse, "t");
    }
    EXPECT_EQ(ReadPool(Pool(list, questions)), KOM_EXAMVIEW_NO_QUESTIONS);
}

}  // namespace
