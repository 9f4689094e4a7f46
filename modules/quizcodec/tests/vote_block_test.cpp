// The vote-question block: the QUESTION element of a question, its texts and picture numbers, and
// the hand-over of a clip's declared properties from an object to its player.
#include <map>
#include <string>
#include <vector>

#include "KOMVoteQuestionBlock.h"
#include "KOSRefCounted.h"
#include "QuizTestSupport.h"
#include "UnusedMultimediaOperations.h"
#include "kdk/KDKXML.h"

namespace {

class VoteBlock : public ::testing::Test {
protected:
    void SetUp() override { KDKModuleStringTable.Attach(new QuizStrings); }
    void TearDown() override { KDKModuleStringTable.Release(); }

    // A list of text runs and pictures: a text starting with "#" is a picture.
    static KDKPtr<KOSList> Items(const std::vector<std::u16string>& parts)
    {
        KDKPtr<KOSList> items;
        EXPECT_TRUE(KDKObjectFactory->CreateList(&items));
        for (const std::u16string& part : parts) {
            if (part == u"#") {
                items->AddTail(QuizPicture(2, 2).Get());
                continue;
            }
            KDKPtr<KOSString> s;
            KDKObjectFactory->CreateString(part.c_str(), &s);
            items->AddTail(s.Get());
        }
        return items;
    }

    static KOMExamViewQuestion Question(uint32_t kind, const std::vector<std::u16string>& text,
                                        const std::vector<std::vector<std::u16string>>& answers, size_t correct)
    {
        KOMExamViewQuestion q;
        q.kind = kind;
        q.items = Items(text);
        for (size_t i = 0; i < answers.size(); ++i) q.answers.push_back({Items(answers[i]), i == correct});
        return q;
    }

    static std::u16string Text(const KOMExamViewQuestion& question)
    {
        KDKPtr<KOSXMLElement> element;
        EXPECT_TRUE(BuildQuestionElement(question, &element));
        return PropertyValueToText(u"XML", element.Get());
    }
};

// The element as the core's XML writer puts it, without the declaration: CR LF and two spaces of
// indentation a level.
TEST_F(VoteBlock, ATrueFalseQuestionAsXmlText)
{
    const KOMExamViewQuestion q =
        Question(KOM_EXAMVIEW_TRUE_FALSE, {u"What is", u"2+2", u"?"}, {{u"True"}, {u"False"}}, 1);
    EXPECT_EQ(Text(q), u"<QUESTION TYPE=\"TF\" WEIGHT=\"1\" ANIMATION=\"CIRCLE\">\r\n  <TEXT>What is 2+2 ?</TEXT>\r\n"
                       u"  <ANSWER>True</ANSWER>\r\n  <ANSWER CORRECT=\"YES\">False</ANSWER>\r\n</QUESTION>");
}

TEST_F(VoteBlock, TypeFollowsTheKindAndTheAnswers)
{
    const std::vector<std::u16string> one = {u"x"};
    struct Case {
        uint32_t kind;
        size_t answers;
        const char16_t* type;
    };
    const Case cases[] = {
        {KOM_EXAMVIEW_TRUE_FALSE, 2, u"TF"},      {KOM_EXAMVIEW_MULTIPLE_CHOICE, 2, u"AB"},
        {KOM_EXAMVIEW_MULTIPLE_CHOICE, 3, u"ABC"}, {KOM_EXAMVIEW_MULTIPLE_CHOICE, 4, u"ABCD"},
        {KOM_EXAMVIEW_MULTIPLE_CHOICE, 5, u"ABCDE"}, {KOM_EXAMVIEW_MULTIPLE_CHOICE, 6, u""},
    };
    for (const Case& c : cases) {
        const KOMExamViewQuestion q = Question(c.kind, one, std::vector<std::vector<std::u16string>>(c.answers, one), 0);
        KDKPtr<KOSXMLElement> element;
        ASSERT_TRUE(BuildQuestionElement(q, &element));
        std::u16string type;
        EXPECT_TRUE(KDKXMLGetAttribute(element.Get(), u"TYPE", type));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(KDKXMLChildElementList(element.Get()).size(), c.answers + 1);
    }
}

TEST_F(VoteBlock, PointsAreWrittenWhole)
{
    for (const int32_t points : {1, -99, 999, 1200, -1000, 2147483647}) {
        KOMExamViewQuestion q = Question(KOM_EXAMVIEW_TRUE_FALSE, {u"q"}, {{u"a"}, {u"b"}}, 0);
        q.points = points;
        KDKPtr<KOSXMLElement> element;
        ASSERT_TRUE(BuildQuestionElement(q, &element));
        std::u16string weight;
        EXPECT_TRUE(KDKXMLGetAttribute(element.Get(), u"WEIGHT", weight));
        const std::string expected = std::to_string(points);
        EXPECT_EQ(weight, std::u16string(expected.begin(), expected.end()));
    }
}

TEST_F(VoteBlock, PictureNumbersRunOnIntoTheAnswers)
{
    const KOMExamViewQuestion q = Question(KOM_EXAMVIEW_MULTIPLE_CHOICE, {u"Compare", u"#", u"and", u"#"},
                                           {{u"#"}, {u"Both"}, {u"Neither", u"#"}}, 2);
    EXPECT_EQ(Text(q), u"<QUESTION TYPE=\"ABC\" WEIGHT=\"1\" ANIMATION=\"CIRCLE\">\r\n"
                       u"  <TEXT>Compare (see picture 1) and (see picture 2)</TEXT>\r\n  <ANSWER>(see picture 3)</ANSWER>\r\n"
                       u"  <ANSWER>Both</ANSWER>\r\n  <ANSWER CORRECT=\"YES\">Neither (see picture 4)</ANSWER>\r\n"
                       u"</QUESTION>");
    // The record keeps its counter: the page's captions count from it again.
    EXPECT_EQ(q.pictureCounter, 1);

    // Items that are neither text nor a picture add nothing; an empty list gives an empty text.
    KDKPtr<KOSList> items = Items({u"a"});
    KDKPtr<KOSList> other;
    KDKObjectFactory->CreateList(&other);
    items->AddTail(other.Get());
    items->AddTail(Items({u"b"}).Get());
    int32_t counter = 7;
    KDKPtr<KOSString> joined;
    ASSERT_TRUE(JoinItemsText(items.Get(), counter, &joined));
    EXPECT_EQ(std::u16string(joined->GetBuffer()), u"a");
    ASSERT_TRUE(JoinItemsText(nullptr, counter, &joined));
    EXPECT_EQ(std::u16string(joined->GetBuffer()), u"");
    EXPECT_EQ(counter, 7);
}

// A player that declares properties and records what it is given.
class DeclaringPlayer final : public KOSRefCounted<UnusedPlayerOperations> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaPlayer, IID_KOSInterface);
    }
    bool GetProperty(const char16_t* name, KOSString** value) override
    {
        *value = nullptr;
        if (std::u16string(name) != u"MM_PROPERTIES" || !declares) return false;
        return KDKObjectFactory->CreateString(declaration.c_str(), value);
    }
    bool SetProperty(const char16_t* name, const char16_t* value) override
    {
        given.emplace_back(name, value);
        return true;
    }

    bool declares = true;
    std::u16string declaration;
    std::vector<std::pair<std::u16string, std::u16string>> given;
};

TEST_F(VoteBlock, OnlyWritableSavedPropertiesReachThePlayer)
{
    KDKPtr<KOMObject> object;
    ASSERT_TRUE(QuizCoreEnvironment::objects->CreateRectangle(0, 0, 100, 100, 1, 0xFF000000, 0, 0, 255, &object));
    const KOMExamViewQuestion q = Question(KOM_EXAMVIEW_TRUE_FALSE, {u"Sky is blue"}, {{u"T"}, {u"F"}}, 0);
    KDKPtr<KOSXMLElement> block;
    ASSERT_TRUE(BuildQuestionElement(q, &block));
    object->SetMetaData(u"MM_VOTE_QUESTION", block.Get(), 0);
    for (const char16_t* name : {u"MM_TITLE", u"MM_LOCKED", u"MM_HIDDEN", u"MM_EMPTY"}) {
        KDKPtr<KOSString> text;
        KDKObjectFactory->CreateString(std::u16string(name) == u"MM_EMPTY" ? u"" : u"value", &text);
        object->SetMetaData(name, text.Get(), 0);
    }

    KDKPtr<DeclaringPlayer> player;
    player.Attach(new DeclaringPlayer);
    player->declaration =
        u"<PROPERTIES>"
        u"<PROPERTY NAME=\"MM_VOTE_QUESTION\" READ_ONLY=\"FALSE\" SERIALIZE=\"TRUE\" TYPE=\"XML\"/>"
        u"<PROPERTY NAME=\"MM_TITLE\" READ_ONLY=\"FALSE\" SERIALIZE=\"TRUE\"/>"
        u"<PROPERTY NAME=\"MM_LOCKED\" READ_ONLY=\"TRUE\" SERIALIZE=\"TRUE\"/>"
        u"<PROPERTY NAME=\"MM_HIDDEN\" READ_ONLY=\"FALSE\"/>"
        u"<PROPERTY NAME=\"MM_EMPTY\" READ_ONLY=\"FALSE\" SERIALIZE=\"TRUE\" TYPE=\"STRING\"/>"
        u"<PROPERTY NAME=\"MM_ABSENT\" READ_ONLY=\"FALSE\" SERIALIZE=\"TRUE\"/>"
        u"<PROPERTY NAME=\"MM_TITLE\" READ_ONLY=\"FALSE\" SERIALIZE=\"TRUE\" TYPE=\"BINARY\"/>"
        u"<PROPERTY READ_ONLY=\"FALSE\" SERIALIZE=\"TRUE\"/>"
        u"</PROPERTIES>";
    PushPlayerProperties(object.Get(), player.Get());
    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"MM_VOTE_QUESTION", u"<QUESTION TYPE=\"TF\" WEIGHT=\"1\" ANIMATION=\"CIRCLE\">\r\n  <TEXT>Sky is blue</TEXT>\r\n"
                              u"  <ANSWER CORRECT=\"YES\">T</ANSWER>\r\n  <ANSWER>F</ANSWER>\r\n</QUESTION>"},
        {u"MM_TITLE", u"value"},
        {u"MM_EMPTY", u""},
        {u"MM_TITLE", u""},
    };
    EXPECT_EQ(player->given, expected);

    // No declaration, or one that is not XML or has no PROPERTIES: nothing is pushed.
    for (const char16_t* declaration : {u"", u"<PROPERTIES", u"<OTHER><PROPERTY NAME=\"MM_TITLE\" READ_ONLY=\"FALSE\" SERIALIZE=\"TRUE\"/></OTHER>"}) {
        player->given.clear();
        player->declaration = declaration;
        PushPlayerProperties(object.Get(), player.Get());
        EXPECT_TRUE(player->given.empty());
    }
    player->declares = false;
    PushPlayerProperties(object.Get(), player.Get());
    EXPECT_TRUE(player->given.empty());
}

}  // namespace
