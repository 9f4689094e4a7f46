// The shared serializer services, the serializers the model registers, and the text exports.
#include "SerializerTest.h"
#include "serializers/KVMSerializerFunctions.h"
#include "serializers/KVMTextSerializerImpl.h"

using SharedFunctionsTest = VoteTest;

TEST_F(SharedFunctionsTest, AnswerWordsAreAbbreviated)
{
    EXPECT_EQ(KVMAnswerWordCount(), 103u);
    struct Case {
        std::u16string text;
        int32_t index;
        std::u16string abbreviation;
    } cases[] = {
        {u"True", 0, u"T"}, {u"TRUE", 1, u"T"}, {u"true", 2, u"T"}, {u"Oui", 0, u"O"},    {u"Nein", 1, u"N"},
        {u"no", 1, u"N"},   {u"ez", 1, u"E"},   {u"Faux", 1, u"F"}, {u"いいえ", 1, u"N"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVMGetAnswerAbbreviation(c.text, c.index), c.abbreviation) << kpl::ToUtf8(c.text);

    // A text that is no answer word gives the abbreviation of the localized YES or NO word.
    KDKPtr<KOSString> yes, no;
    ASSERT_TRUE(KDKObjectFactory->ExpandString(u"%YES%", &yes));
    ASSERT_TRUE(KDKObjectFactory->ExpandString(u"%NO%", &no));
    std::u16string yesWord, noWord;
    for (char16_t ch : Text(yes.Get()))
        if (ch != u'&') yesWord += static_cast<char16_t>(std::towlower(ch));
    for (char16_t ch : Text(no.Get()))
        if (ch != u'&') noWord += static_cast<char16_t>(std::towlower(ch));
    EXPECT_EQ(KVMGetAnswerAbbreviation(u"Maybe", 0), KVMGetAnswerAbbreviation(yesWord, 0));
    EXPECT_EQ(KVMGetAnswerAbbreviation(u"Maybe", 3), KVMGetAnswerAbbreviation(noWord, 1));
    if (yesWord == u"yes") {
        EXPECT_EQ(KVMGetAnswerAbbreviation(u"Maybe", 0), u"Y");
    }
}

TEST_F(SharedFunctionsTest, OneDecimalRoundsHalfUp)
{
    const std::pair<float, const char16_t*> cases[] = {
        {0.0f, u"0.0"}, {100.0f, u"100.0"}, {2.25f, u"2.3"}, {2.24f, u"2.2"}, {-0.25f, u"-0.2"}, {75.0f, u"75.0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(KVMFormatOneDecimal(value), text) << value;
}

TEST_F(SharedFunctionsTest, ShortDateFollowsTheLocale)
{
    const KOS_DATETIME day = Day(2012, 3, 7, 14, 30);
    EXPECT_EQ(KVMFormatShortDate(day), u"03/07/12");
    const std::pair<const char*, const char16_t*> cases[] = {
        {"en_US.UTF-8", u"03/07/2012"}, {"en_GB.UTF-8", u"07/03/12"}, {"de_DE.UTF-8", u"07.03.2012"}};
    for (const auto& [name, text] : cases) {
        PinnedLocale locale(name);
        if (!locale.Usable()) GTEST_SKIP() << name << " is not available";
        EXPECT_EQ(KVMFormatShortDate(day), text) << name;
    }
    EXPECT_EQ(KVMFormatShortDate(KOS_DATETIME{}), u"");
}

TEST_F(SharedFunctionsTest, ProgressGoesToTheListenerOnly)
{
    ProgressLog log;
    KVMNotifyProgress(KVM_PROGRESS_EXPORT, 40, log.listener.Get());
    KVMNotifyProgress(KVM_PROGRESS_IMPORT, 100, nullptr);
    EXPECT_EQ(log.notices, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 40}}));
    EXPECT_TRUE(events.Take().empty()); // nothing is cast on the manager's source
}

using RegisteredSerializersTest = SerializerTest;

TEST_F(RegisteredSerializersTest, TheModelRegistersItsFormats)
{
    struct Case {
        const char16_t* type;
        const char16_t* description;
        const char16_t* extension;
        int32_t kind, modes;
    } cases[] = {
        {u"kavra/vote-archive-students-csv", u"CSV (Comma Delimited)", u"csv", 0x21, 1},
        {u"kavra/vote-archive-students-txt", u"Unicode Text", u"txt", 0x21, 3},
        {u"kavra/vote-archive-class-txt", u"Unicode Text", u"txt", 0x11, 2},
        {u"kavra/vote-archive-class-sessions-txt", u"Unicode Text", u"txt", 0x411, 2},
        {u"kavra/vote-archive-session-txt", u"Unicode Text", u"txt", 0x41, 2},
        {u"kavra/vote-archive-database", u"KavraSuite Gradebook Archive", u"kva", 0x11, 3},
        {u"kavra/vote-report-class-sessions", u"Class Sessions Report", u"html", 0x412, 2},
        {u"kavra/vote-report-class-students", u"Class Students Report", u"html", 0x212, 2},
        {u"kavra/vote-report-student-sessions", u"Student Sessions Report", u"html", 0x422, 2},
        {u"kavra/vote-report-student-classes", u"Student Classes Report", u"html", 0x122, 2},
        {u"kavra/vote-report-session", u"Session Report", u"html", 0x242, 2},
    };
    for (const Case& c : cases) {
        KDKPtr<KVMSerializer> serializer = Serializer(c.type);
        ASSERT_TRUE(serializer.IsValid());
        KDKPtr<KOSString> type, description, extension;
        ASSERT_TRUE(serializer->GetType(&type) && serializer->GetDescription(&description) &&
                    serializer->GetExtensions(&extension));
        EXPECT_EQ(Text(type.Get()), c.type);
        EXPECT_EQ(Text(description.Get()), c.description);
        EXPECT_EQ(Text(extension.Get()), c.extension);
        EXPECT_EQ(serializer->GetKind(), c.kind);
        EXPECT_EQ(serializer->GetModes(), c.modes);
    }
    EXPECT_EQ(Serializer(u"kavra/vote-archive-class-txt")->Import(File("x.txt").c_str(), nullptr, nullptr),
              KVM_SERIALIZER_CANNOT_IMPORT);
    EXPECT_EQ(Serializer(u"kavra/vote-report-session")->Import(File("x.txt").c_str(), nullptr, nullptr),
              KVM_SERIALIZER_CANNOT_IMPORT);
    // Class data formats: two write, one of them also reads.
    for (const auto& [modes, count] : {std::pair{2, 2u}, std::pair{3, 1u}}) {
        KDKPtr<KOSList> list;
        ASSERT_TRUE(KVMSerializers->GetSerializers(0x11, modes, &list));
        EXPECT_EQ(list->GetCount(), count) << modes;
    }
}

// A class "Math 1" with students Ann (number 7, 7.5 of 10 in the session "Quiz 3" of 2012-03-07)
// and "Smith, Jr." with a TAB and a quote in his first name and no number or score.
class TextExportTest : public SerializerTest {
protected:
    void SetUp() override
    {
        SerializerTest::SetUp();
        math = NewClass(u"Math 1");
        ann = NewStudent(u"Ann");
        ASSERT_TRUE(ann->SetStudentID(7));
        ASSERT_TRUE(manager->CreateStudent(u"Jo\t\"Q\"", u"", u"Smith, Jr.", false, &smith));
        ASSERT_TRUE(math->AddStudent(ann.Get()));
        ASSERT_TRUE(math->AddStudent(smith.Get()));
        ASSERT_TRUE(math->CreateSession(u"Quiz 3", KVM_SESSION_TEST, Day(2012, 3, 7, 14, 30), &quiz));
        ASSERT_TRUE(quiz->SetPoints(10.0f));
        ASSERT_TRUE(quiz->SetScore(ann.Get(), 7.5f));
    }
    int32_t Export(const char16_t* type, std::initializer_list<KOSInterface*> items, const char* name = "out.txt")
    {
        KDKPtr<KOSList> list = ListOf(items);
        return Serializer(type)->Export(File(name).c_str(), list.Get(), nullptr);
    }

    KDKPtr<KVMClass> math;
    KDKPtr<KVMStudent> ann, smith;
    KDKPtr<KVMSession> quiz;
};

const std::u16string kMathRows = u"Ann\tDoe\t7\t75.0%\r\n"
                                 u"\"Jo\t\"\"Q\"\"\"\t\"Smith, Jr.\"\t\t\r\n";

TEST_F(TextExportTest, ClassExportsWriteTheirBlocksByteForByte)
{
    KDKPtr<KVMClass> empty = NewClass(u"Empty");
    KDKPtr<KVMClass> other = NewClass(u"Other");
    KDKPtr<KVMSession> otherQuiz;
    ASSERT_TRUE(other->CreateSessionNow(u"Other quiz", KVM_SESSION_TEST, &otherQuiz));
    struct Case {
        const char16_t* type;
        std::vector<KOSInterface*> items;
        std::u16string text;
    } cases[] = {
        {u"kavra/vote-archive-class-txt", {empty.Get()}, u"Empty\r\n\r\n\t\t\t\r\n"},
        {u"kavra/vote-archive-class-txt", {math.Get()}, u"Math 1\r\n\r\n\t\t\t\r\n" + kMathRows},
        // Two classes give two blocks.
        {u"kavra/vote-archive-class-txt",
         {math.Get(), empty.Get()},
         u"Math 1\r\n\r\n\t\t\t\r\n" + kMathRows + u"Empty\r\n\r\n\t\t\t\r\n"},
        // Sessions of another class list nothing but the empty columns.
        {u"kavra/vote-archive-class-sessions-txt",
         {math.Get(), otherQuiz.Get()},
         u"Math 1\r\n\r\n\t\t\t\t\r\nAnn\tDoe\t7\t75.0%\t\r\n\"Jo\t\"\"Q\"\"\"\t\"Smith, Jr.\"\t\t\t\r\n"},
        {u"kavra/vote-archive-class-sessions-txt",
         {quiz.Get(), math.Get()},
         u"Math 1\r\n\r\n\t\t\t\tQuiz 3 (03/07/12)\t\r\nAnn\tDoe\t7\t75.0%\t75.0%\t\r\n"
         u"\"Jo\t\"\"Q\"\"\"\t\"Smith, Jr.\"\t\t\t\t\r\n"},
        {u"kavra/vote-archive-session-txt",
         {quiz.Get(), ann.Get()},
         u"Math 1\r\n\r\nQuiz 3 (03/07/12)\r\n\r\n\t\t\t\r\nAnn\tDoe\t7\t75.0%\r\n"
         u"\"Jo\t\"\"Q\"\"\"\t\"Smith, Jr.\"\t\t\r\n"},
    };
    for (const Case& c : cases) {
        KDKPtr<KOSList> list;
        ASSERT_TRUE(KDKObjectFactory->CreateList(&list));
        for (KOSInterface* item : c.items) list->AddTail(item);
        EXPECT_EQ(Serializer(c.type)->Export(File("out.txt").c_str(), list.Get(), nullptr), KVM_SERIALIZER_OK);
        EXPECT_EQ(Bytes(File("out.txt")), Utf16(c.text)) << kpl::ToUtf8(c.type) << "\n" << kpl::ToUtf8(c.text);
    }
}

TEST_F(TextExportTest, SessionTitleFollowsTheLocale)
{
    PinnedLocale locale("en_US.UTF-8");
    if (!locale.Usable()) GTEST_SKIP() << "en_US.UTF-8 is not available";
    EXPECT_EQ(Export(u"kavra/vote-archive-session-txt", {quiz.Get()}), KVM_SERIALIZER_OK);
    EXPECT_NE(Bytes(File("out.txt")).find(Utf16(u"\r\nQuiz 3 (03/07/2012)\r\n").substr(2)), std::string::npos);
}

TEST_F(TextExportTest, NothingOfTheExportedKindWritesNothing)
{
    for (const char16_t* type : {u"kavra/vote-archive-class-txt", u"kavra/vote-archive-session-txt"}) {
        EXPECT_EQ(Export(type, {ann.Get(), smith.Get()}), KVM_SERIALIZER_FAILED);
        EXPECT_EQ(Export(type, {}), KVM_SERIALIZER_FAILED);
        EXPECT_EQ(Serializer(type)->Export(File("out.txt").c_str(), nullptr, nullptr), KVM_SERIALIZER_FAILED);
    }
    EXPECT_EQ(Export(u"kavra/vote-archive-session-txt", {math.Get()}), KVM_SERIALIZER_FAILED);
    EXPECT_FALSE(std::filesystem::exists(folder + "/out.txt"));
}

TEST_F(TextExportTest, AFailedWriteLeavesThePreviousFile)
{
    Write(File("out.txt"), "earlier");
    // A folder that does not exist.
    EXPECT_EQ(Export(u"kavra/vote-archive-class-txt", {math.Get()}, "missing/out.txt"), KVM_SERIALIZER_FILE_ERROR);
    // A write that fails part-way (the file size limit is reached after 64 bytes).
    const int32_t result =
        WithFileSizeLimit(64, [&] { return Export(u"kavra/vote-archive-class-txt", {math.Get()}); });
    EXPECT_EQ(result, KVM_SERIALIZER_FILE_ERROR);
    EXPECT_EQ(Bytes(File("out.txt")), "earlier");
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1u); // no temporary file is left
}
