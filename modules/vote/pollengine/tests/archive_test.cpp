// The gradebook archive: export of classes into a zip package, import as new classes and
// students.
#include "SerializerTest.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kos/KOSIO.h"
#include "serializers/KVMSerializerFunctions.h"

#include <regex>

class ArchiveTest : public SerializerTest {
protected:
    KDKPtr<KVMSerializer> Archive() { return Serializer(u"kavra/vote-archive-database"); }
    int32_t Export(std::initializer_list<KOSInterface*> classes, const char* name = "out.kva")
    {
        KDKPtr<KOSList> list = ListOf(classes);
        return Archive()->Export(File(name).c_str(), list.Get(), nullptr);
    }
    int32_t Import(const char* name = "out.kva", KOSEventListener* listener = nullptr)
    {
        return Archive()->Import(File(name).c_str(), nullptr, listener);
    }
    // An entry of a package as UTF-8 text ("" when it cannot be read).
    std::string Entry(const char* name, const char16_t* entry = u"data.xml")
    {
        KDKPtr<KOSZipFileIO> zip;
        if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(File(name).c_str(), KOS_IO_READ) ||
            !zip->OpenEntry(entry))
            return "";
        std::string bytes;
        char buffer[4096];
        uint32_t done = 0;
        while (zip->Read(buffer, 1, sizeof buffer, &done) && done > 0) bytes.append(buffer, done);
        zip->Close();
        if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
            std::u16string text;
            for (size_t i = 2; i + 1 < bytes.size(); i += 2)
                text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
            return kpl::ToUtf8(text);
        }
        return bytes;
    }
    // A package holding `xml` as "data.xml".
    void WritePackage(const char* name, const std::string& xml)
    {
        KDKPtr<KOSZipFileIO> zip;
        uint32_t done = 0;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(File(name).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(zip->OpenEntry(u"data.xml"));
        ASSERT_TRUE(zip->Write(xml.data(), 1, static_cast<uint32_t>(xml.size()), &done));
        ASSERT_TRUE(zip->CloseEntry());
        ASSERT_TRUE(zip->Close());
    }
    std::vector<KDKPtr<KVMClass>> Classes()
    {
        KDKPtr<KOSList> list;
        EXPECT_TRUE(manager->GetClasses(&list));
        std::vector<KDKPtr<KVMClass>> classes;
        KVMCollect(list.Get(), IID_KVMClass, classes);
        return classes;
    }
    KDKPtr<KVMClass> ClassNamed(const char16_t* name)
    {
        for (const KDKPtr<KVMClass>& c : Classes()) {
            KDKPtr<KOSString> text;
            if (c->GetName(&text) && Text(text.Get()) == name) return c;
        }
        ADD_FAILURE() << "no class " << kpl::ToUtf8(name);
        return {};
    }
    std::vector<KDKPtr<KVMStudent>> StudentsOf(KVMClass* c)
    {
        KDKPtr<KOSList> list;
        std::vector<KDKPtr<KVMStudent>> students;
        if (c != nullptr && c->GetStudents(&list, 0)) KVMCollect(list.Get(), IID_KVMStudent, students);
        return students;
    }
    int StudentCount()
    {
        KDKPtr<KOSList> list;
        EXPECT_TRUE(manager->GetStudents(&list));
        return static_cast<int>(list->GetCount());
    }
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

TEST_F(ArchiveTest, AStudentOfThreeClassesIsWrittenOnceAndClassNamesAvoidClashes)
{
    KDKPtr<KVMStudent> ann = NewStudent(u"Ann");
    std::vector<KDKPtr<KVMClass>> classes = {NewClass(u"Math"), NewClass(u"Art"), NewClass(u"A[1]")};
    for (const auto& c : classes) ASSERT_TRUE(c->AddStudent(ann.Get()));
    EXPECT_EQ(Export({classes[0].Get(), classes[1].Get(), classes[2].Get()}), KVM_SERIALIZER_OK);
    const std::string xml = Entry("out.kva");
    EXPECT_NE(xml.find("VERSION=\"2,0,0,0\""), std::string::npos) << xml;
    EXPECT_EQ(Count(xml, "FIRST_NAME=\"Ann\""), 1u);
    EXPECT_EQ(Count(xml, "<STUDENT ID=\"" + std::to_string(ann->GetId()) + "\""), 4u) << xml;

    EXPECT_EQ(Import(), KVM_SERIALIZER_OK);
    EXPECT_EQ(StudentCount(), 2);
    for (const char16_t* name : {u"Math[1]", u"Art[1]", u"A[1][1]"}) {
        std::vector<KDKPtr<KVMStudent>> members = StudentsOf(ClassNamed(name).Get());
        ASSERT_EQ(members.size(), 1u) << kpl::ToUtf8(name);
        EXPECT_NE(members[0]->GetId(), ann->GetId());
        KDKPtr<KOSList> joined;
        ASSERT_TRUE(members[0]->GetClasses(&joined, 0));
        EXPECT_EQ(joined->GetCount(), 3u);
    }
    EXPECT_EQ(Import(), KVM_SERIALIZER_OK);
    ClassNamed(u"Math[2]");
    EXPECT_EQ(StudentCount(), 3);
}

TEST_F(ArchiveTest, SessionsQuestionsPicturesAndDatesComeBack)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    KDKPtr<KVMStudent> ann = NewStudent(u"Ann");
    ASSERT_TRUE(ann->SetBirthdate(Day(2001, 3, 7)) && ann->SetGender(2) && ann->SetStudentID(42));
    ASSERT_TRUE(math->AddStudent(ann.Get()) && math->SetHandset(ann.Get(), 5));
    ASSERT_TRUE(ann->SetAttendance(Day(2012, 3, 7), math.Get(), KVM_ATTENDANCE_TARDY));
    KDKPtr<KVMSession> plain, quiz;
    ASSERT_TRUE(math->CreateSession(u"Plain", KVM_SESSION_HOMEWORK, Day(2012, 3, 6), &plain));
    ASSERT_TRUE(plain->SetPoints(20.0f) && plain->SetScore(ann.Get(), 15.0f));
    ASSERT_TRUE(math->CreateSession(u"Quiz", KVM_SESSION_TEST, Day(2012, 3, 7, 14, 30), &quiz));
    const uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
    KDKPtr<KGSBitmapImage> image;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(2, 2, pixels, &image));
    for (int i = 0; i < 2; ++i) {
        KDKPtr<KVMQuestion> question;
        ASSERT_TRUE(quiz->CreateQuestion(2, &question));
        KDKPtr<KOSArray> answers;
        ASSERT_TRUE(KDKObjectFactory->CreateArray(&answers));
        for (const char16_t* text : {u"a", u"b", u"c", u"d"}) {
            KDKPtr<KOSString> s;
            ASSERT_TRUE(KDKObjectFactory->CreateString(text, &s));
            answers->Add(s.Get());
        }
        ASSERT_TRUE(question->SetText(u"Which <two>?") && question->SetAnswers(answers.Get()) &&
                    question->SetCorrectAnswer(0xA) && question->SetImage(image.Get()));
        ASSERT_TRUE(question->SetResponse(ann.Get(), 0x2, 1500));
    }

    EXPECT_EQ(Export({math.Get()}), KVM_SERIALIZER_OK);
    const std::string xml = Entry("out.kva");
    EXPECT_NE(xml.find("POINTS=\"20.000000\""), std::string::npos) << xml;
    EXPECT_EQ(Count(xml, "POINTS="), 1u);
    EXPECT_EQ(Count(xml, "<QUESTIONS>"), 1u);
    EXPECT_NE(xml.find("IMAGE=\"image_101.png\""), std::string::npos);
    EXPECT_NE(xml.find("IMAGE=\"image_102.png\""), std::string::npos);
    EXPECT_EQ(Count(xml, "CORRECT=\"YES\""), 4u);
    EXPECT_NE(xml.find("DATE=\"03/07/2012\""), std::string::npos);
    EXPECT_NE(xml.find("BIRTHDATE=\"03/07/2001\""), std::string::npos);
    EXPECT_EQ(Entry("out.kva", u"image_102.png").substr(1, 3), "PNG");
    if (std::filesystem::exists("/usr/bin/unzip")) {
        EXPECT_EQ(std::system(("/usr/bin/unzip -tqq '" + folder + "/out.kva' >/dev/null").c_str()), 0);
    }

    EXPECT_EQ(Import(), KVM_SERIALIZER_OK);
    KDKPtr<KVMClass> copy = ClassNamed(u"Math[1]");
    ASSERT_TRUE(copy.IsValid());
    std::vector<KDKPtr<KVMStudent>> members = StudentsOf(copy.Get());
    ASSERT_EQ(members.size(), 1u);
    KVMStudent* student = members[0].Get();
    int32_t value = 0;
    KOS_DATETIME day{};
    EXPECT_TRUE(student->GetStudentID(&value) && value == 42);
    EXPECT_TRUE(student->GetGender(&value) && value == 2);
    EXPECT_TRUE(student->GetBirthdate(&day) && day.year == 2001 && day.month == 3 && day.day == 7);
    EXPECT_TRUE(copy->GetHandset(student, &value) && value == 5);
    EXPECT_TRUE(student->GetAttendance(Day(2012, 3, 7), copy.Get(), &value) && value == KVM_ATTENDANCE_TARDY);
    KDKPtr<KOSList> list;
    ASSERT_TRUE(copy->GetSessions(&list, 0));
    std::vector<KDKPtr<KVMSession>> sessions;
    KVMCollect(list.Get(), IID_KVMSession, sessions);
    ASSERT_EQ(sessions.size(), 2u);
    float score = 0, points = 0;
    int32_t time = 0;
    EXPECT_TRUE(sessions[0]->GetScore(student, &score, &points, &time, nullptr) && score == 15.0f && points == 20.0f);
    ASSERT_TRUE(sessions[1]->GetDate(&day));
    EXPECT_EQ(std::make_tuple(day.year, day.month, day.day, day.hour, day.minute),
              std::make_tuple(2012, 3, 7, 0, 0));
    list.Release();
    ASSERT_TRUE(sessions[1]->GetQuestions(&list, 0));
    std::vector<KDKPtr<KVMQuestion>> questions;
    KVMCollect(list.Get(), IID_KVMQuestion, questions);
    ASSERT_EQ(questions.size(), 2u);
    for (const auto& question : questions) {
        int32_t mask = 0, response = 0;
        EXPECT_TRUE(question->GetCorrectAnswer(&mask) && mask == 0xA);
        KDKPtr<KOSString> text;
        EXPECT_TRUE(question->GetText(&text) && Text(text.Get()) == u"Which <two>?");
        EXPECT_TRUE(question->GetResponse(student, &response, &time) && response == 2 && time == 1500);
        KDKPtr<KGSImage> read;
        EXPECT_TRUE(question->GetImage(&read) && read->GetWidth() == 2u);
    }
}

TEST_F(ArchiveTest, EmptyClassAndRoundTrip)
{
    KDKPtr<KVMClass> empty = NewClass(u"Empty");
    EXPECT_EQ(Export({empty.Get()}), KVM_SERIALIZER_OK);
    const std::string xml = Entry("out.kva");
    EXPECT_NE(xml.find("<NUMBER_OF_OBJECTS>1</NUMBER_OF_OBJECTS>"), std::string::npos) << xml;
    EXPECT_TRUE(std::regex_search(xml, std::regex("<STUDENTS\\s*/>\\s*<CLASSES>"))) << xml;
    EXPECT_TRUE(std::regex_search(xml, std::regex("<CLASS NAME=\"Empty\">\\s*<STUDENTS\\s*/>\\s*<SESSIONS\\s*/>")))
        << xml;

    // Exported again after an import, the archive is the same but for ids and names.
    KDKPtr<KVMStudent> ann = NewStudent(u"Ann");
    ASSERT_TRUE(empty->AddStudent(ann.Get()));
    KDKPtr<KVMSession> session;
    ASSERT_TRUE(empty->CreateSession(u"S", KVM_SESSION_OTHER, Day(2012, 1, 2), &session));
    ASSERT_TRUE(session->SetPoints(4.0f) && session->SetScore(ann.Get(), 3.0f));
    EXPECT_EQ(Export({empty.Get()}, "a.kva"), KVM_SERIALIZER_OK);
    EXPECT_EQ(Import("a.kva"), KVM_SERIALIZER_OK);
    EXPECT_EQ(Export({ClassNamed(u"Empty[1]").Get()}, "b.kva"), KVM_SERIALIZER_OK);
    const std::regex ids("ID=\"[0-9]+\"");
    std::string a = std::regex_replace(Entry("a.kva"), ids, "ID"), b = std::regex_replace(Entry("b.kva"), ids, "ID");
    b = std::regex_replace(b, std::regex("Empty\\[1\\]"), "Empty");
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find("TYPE=\"OTHER\""), std::string::npos);
}

TEST_F(ArchiveTest, VersionsNamesAndProgress)
{
    auto archive = [](const std::string& version, bool count) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KAVRA_VOTE_ARCHIVE" + version + ">" +
               (count ? "<NUMBER_OF_OBJECTS>4</NUMBER_OF_OBJECTS>" : "") +
               "<STUDENTS><STUDENT ID=\"1\" LAST_NAME=\"Roe\"/><STUDENT ID=\"2\" NUMBER=\"9\"/></STUDENTS>"
               "<CLASSES><CLASS NAME=\"C\"><STUDENTS><STUDENT ID=\"1\"/><STUDENT ID=\"2\"/><STUDENT/></STUDENTS>"
               "<SESSIONS><SESSION NAME=\"S\" TYPE=\"TEST\" DATE=\"3/7/2012\"/></SESSIONS></CLASS>"
               "<CLASS/></CLASSES></KAVRA_VOTE_ARCHIVE>";
    };
    struct Case {
        std::string version;
        int32_t result;
    } cases[] = {{" VERSION=\"2,0,0,0\"", 0}, {" VERSION=\"1,5,0,0\"", 0}, {"", 0},
                 {" VERSION=\"2,1,0,0\"", 4}, {" VERSION=\"3,0,0,0\"", 4}};
    int made = 0;
    for (const Case& c : cases) {
        WritePackage("v.kva", archive(c.version, true));
        EXPECT_EQ(Import("v.kva"), c.result) << c.version;
        if (c.result == 0) ++made;
        EXPECT_EQ(Classes().size(), static_cast<size_t>(made)) << c.version;
        EXPECT_EQ(StudentCount(), made) << c.version; // the student without names is not made
    }
    KDKPtr<KVMClass> c = ClassNamed(u"C");
    ASSERT_EQ(StudentsOf(c.Get()).size(), 1u);
    KDKPtr<KOSList> sessions;
    ASSERT_TRUE(c->GetSessions(&sessions, 0));
    EXPECT_EQ(sessions->GetCount(), 1u);

    ProgressLog log;
    KOSEventListener* listener = log.listener.Get();
    WritePackage("v.kva", archive("", false));
    EXPECT_EQ(Import("v.kva", listener), KVM_SERIALIZER_OK);
    EXPECT_EQ(log.Percents(), (std::vector<uint32_t>{0, 100}));
    log.notices.clear();
    WritePackage("v.kva", archive("", true));
    EXPECT_EQ(Import("v.kva", listener), KVM_SERIALIZER_OK);
    EXPECT_EQ(log.Percents(), (std::vector<uint32_t>{0, 25, 50, 75, 100, 100}));
}

// A number the gradebook cannot hold or show, or a day that does not exist, refuses the whole
// archive, and the refused value is named.
TEST_F(ArchiveTest, NumbersAndDatesOutOfRangeRefuseTheArchive)
{
    auto archive = [](const std::string& student, const std::string& session, const std::string& score,
                      const std::string& attendance, const std::string& question = "") {
        return "<?xml version=\"1.0\"?><KAVRA_VOTE_ARCHIVE><STUDENTS><STUDENT ID=\"1\" LAST_NAME=\"Roe\"" + student +
               "/></STUDENTS><CLASSES><CLASS NAME=\"C\"><STUDENTS><STUDENT ID=\"1\"><ATTENDANCES>"
               "<ATTENDANCE TYPE=\"PRESENT\" DATE=\"" + attendance + "\"/></ATTENDANCES></STUDENT></STUDENTS>"
               "<SESSIONS><SESSION NAME=\"S\" TYPE=\"TEST\"" + session + "><SCORES><STUDENT ID=\"1\" SCORE=\"" + score +
               "\"/></SCORES><QUESTIONS><QUESTION TYPE=\"MULTIPLE_CHOICE\"" + question +
               "/></QUESTIONS></SESSION></SESSIONS></CLASS></CLASSES></KAVRA_VOTE_ARCHIVE>";
    };
    const std::string day = " DATE=\"3/7/2012\"";
    struct Case {
        const char* what;
        std::string xml;
        std::u16string reason;
    } refused[] = {
        {"points past a float", archive("", day + " POINTS=\"-1e40\"", "1", "3/7/2012"), u"SESSION POINTS=\"-1e40\""},
        {"points not a number", archive("", day + " POINTS=\"nan\"", "1", "3/7/2012"), u"SESSION POINTS=\"nan\""},
        {"points whose sum is past a float", archive("", day + " POINTS=\"3e38\"", "1", "3/7/2012"),
         u"SESSION POINTS=\"3e38\""},
        {"points past six digits", archive("", day + " POINTS=\"1000000\"", "1", "3/7/2012"),
         u"SESSION POINTS=\"1000000\""},
        {"negative points", archive("", day + " POINTS=\"-2.5\"", "1", "3/7/2012"), u"SESSION POINTS=\"-2.5\""},
        {"infinite score", archive("", day, "inf", "3/7/2012"), u"STUDENT SCORE=\"inf\""},
        {"score below none", archive("", day, "-2", "3/7/2012"), u"STUDENT SCORE=\"-2\""},
        {"weight past 32 bits", archive("", day + " WEIGHT=\"4294967296\"", "1", "3/7/2012"),
         u"SESSION WEIGHT=\"4294967296\""},
        {"negative session weight", archive("", day + " WEIGHT=\"-3\"", "1", "3/7/2012"), u"SESSION WEIGHT=\"-3\""},
        {"negative question weight", archive("", day, "1", "3/7/2012", " WEIGHT=\"-1.5\""), u"QUESTION WEIGHT=\"-1.5\""},
        {"February 31", archive("", " DATE=\"02/31/2026\"", "1", "3/7/2012"), u"SESSION DATE=\"02/31/2026\""},
        {"February 29 of a common year", archive("", " DATE=\"2/29/2025\"", "1", "3/7/2012"),
         u"SESSION DATE=\"2/29/2025\""},
        {"a five-digit year", archive("", " DATE=\"1/1/10000\"", "1", "3/7/2012"), u"SESSION DATE=\"1/1/10000\""},
        {"the last year a short holds", archive("", day, "1", "12/31/32767"), u"ATTENDANCE DATE=\"12/31/32767\""},
        {"month 13", archive("", day, "1", "13/1/2012"), u"ATTENDANCE DATE=\"13/1/2012\""},
        {"day 0", archive(" BIRTHDATE=\"3/0/2001\"", day, "1", "3/7/2012"), u"STUDENT BIRTHDATE=\"3/0/2001\""},
        {"student number past 32 bits", archive(" NUMBER=\"99999999999\"", day, "1", "3/7/2012"),
         u"STUDENT NUMBER=\"99999999999\""},
    };
    for (const Case& c : refused) {
        WritePackage("bad.kva", c.xml);
        KDKPtr<KOSString> reason;
        EXPECT_EQ(Archive()->ImportWithReason(File("bad.kva").c_str(), nullptr, nullptr, &reason),
                  KVM_SERIALIZER_UNREADABLE)
            << c.what;
        ASSERT_TRUE(reason.IsValid()) << c.what;
        EXPECT_EQ(std::u16string(reason->GetBuffer()), c.reason) << c.what;
        EXPECT_TRUE(Classes().empty()) << c.what;
        EXPECT_EQ(StudentCount(), 0) << c.what;
        EXPECT_EQ(Import("bad.kva"), KVM_SERIALIZER_UNREADABLE) << c.what;
    }
    // The edges the dialogs can enter are read; a file that is no archive at all names nothing.
    KDKPtr<KOSString> reason;
    WritePackage("good.kva", archive(" BIRTHDATE=\"2/29/2000\"", " DATE=\"2/29/2012\" POINTS=\"999999\" WEIGHT=\"0\"",
                                     "-1", "12/31/9999", " WEIGHT=\"0\""));
    ASSERT_EQ(Archive()->ImportWithReason(File("good.kva").c_str(), nullptr, nullptr, &reason), KVM_SERIALIZER_OK);
    EXPECT_FALSE(reason.IsValid());
    KDKPtr<KOSList> sessions;
    ASSERT_TRUE(ClassNamed(u"C")->GetSessions(&sessions, 0));
    std::vector<KDKPtr<KVMSession>> list;
    KVMCollect(sessions.Get(), IID_KVMSession, list);
    ASSERT_EQ(list.size(), 1u);
    KOS_DATETIME date{};
    ASSERT_TRUE(list[0]->GetDate(&date));
    EXPECT_EQ(date.month * 100 + date.day, 229);
    WritePackage("junk.kva", "not xml");
    EXPECT_EQ(Archive()->ImportWithReason(File("junk.kva").c_str(), nullptr, nullptr, &reason), KVM_SERIALIZER_UNREADABLE);
    EXPECT_FALSE(reason.IsValid());
}


TEST_F(ArchiveTest, UnreadableFilesAndFailedWrites)
{
    Write(File("junk.kva"), "not a zip");
    EXPECT_EQ(Import("junk.kva"), KVM_SERIALIZER_UNREADABLE);
    EXPECT_EQ(Import("missing.kva"), KVM_SERIALIZER_UNREADABLE);
    WritePackage("other.kva", "<?xml version=\"1.0\"?><OTHER/>");
    EXPECT_EQ(Import("other.kva"), KVM_SERIALIZER_UNREADABLE);
    // A "data.xml" that inflates past 64 MiB is refused before it is parsed.
    std::string huge = "<?xml version=\"1.0\"?><KAVRA_VOTE_ARCHIVE><CLASSES><CLASS NAME=\"Huge\"/></CLASSES>";
    huge.resize((64u << 20) + 1, ' ');
    WritePackage("huge.kva", huge + "</KAVRA_VOTE_ARCHIVE>");
    EXPECT_EQ(Import("huge.kva"), KVM_SERIALIZER_UNREADABLE);
    EXPECT_TRUE(Classes().empty());
    EXPECT_EQ(Export({}), KVM_SERIALIZER_FAILED);

    KDKPtr<KVMClass> math = NewClass(u"Math");
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(math->AddStudent(NewStudent(u"Somebody with a long name").Get()));
    ASSERT_EQ(Export({math.Get()}), KVM_SERIALIZER_OK);
    const std::string before = Bytes(File("out.kva"));
    // A write that fails part-way, as when the disk fills or the program is killed.
    const int32_t result = WithFileSizeLimit(200, [&] { return Export({math.Get()}); });
    EXPECT_EQ(result, KVM_SERIALIZER_FAILED);
    EXPECT_EQ(Bytes(File("out.kva")), before);
    EXPECT_EQ(Import(), KVM_SERIALIZER_OK);
    EXPECT_EQ(StudentsOf(ClassNamed(u"Math[1]").Get()).size(), 20u);
}

namespace {

// Sets the process's peak resident size back to its present size, so that PeakBytes() shows
// only what came after, however much earlier tests of the run took; false when it cannot.
bool ResetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5" << std::flush;
    return static_cast<bool>(out);
}

// The peak resident size of the process since the last ResetPeak, in bytes; -1 unread.
long PeakBytes()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6)) * 1024L;
    return -1;
}

// A PNG whose header states `width` x `height` pixels, followed by one small data chunk.
std::string PngHeaderOf(uint32_t width, uint32_t height)
{
    auto crc = [](const std::string& bytes) {
        uint32_t value = 0xFFFFFFFFu;
        for (unsigned char ch : bytes) {
            value ^= ch;
            for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
        }
        return ~value;
    };
    auto be = [](uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be(static_cast<uint32_t>(data.size())) + type + data + be(crc(type + data));
    };
    std::string header = be(width) + be(height);
    header += std::string{8, 6, 0, 0, 0}; // 8-bit RGBA, not interlaced
    // A zlib stream of a few zero bytes: far too little for the stated size.
    const std::string data = {0x78, 0x01, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01};
    return "\x89PNG\r\n\x1A\n" + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", "");
}

} // namespace

// Packages written to hurt: their entries stay inside the package, and neither an XML text that
// would expand its entities nor a picture stating a huge size takes much memory.
TEST_F(ArchiveTest, HostilePackagesAreBounded)
{
    auto package = [&](const char* name, const std::vector<std::pair<std::u16string, std::string>>& entries) {
        KDKPtr<KOSZipFileIO> zip;
        uint32_t done = 0;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(File(name).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        for (const auto& [entry, bytes] : entries) {
            ASSERT_TRUE(zip->OpenEntry(entry.c_str()));
            ASSERT_TRUE(zip->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &done));
            ASSERT_TRUE(zip->CloseEntry());
        }
        ASSERT_TRUE(zip->Close());
    };
    auto pictured = [](const std::string& className, const std::string& image) {
        return "<?xml version=\"1.0\"?><KAVRA_VOTE_ARCHIVE><CLASSES><CLASS NAME=\"" + className +
               "\"><SESSIONS><SESSION NAME=\"S\" TYPE=\"TEST\" DATE=\"3/7/2012\"><QUESTIONS>"
               "<QUESTION TYPE=\"MULTIPLE_CHOICE\" IMAGE=\"" +
               image + "\"/></QUESTIONS></SESSION></SESSIONS></CLASS></CLASSES></KAVRA_VOTE_ARCHIVE>";
    };
    // The one question of the class's one session, with its picture's width (0 without one).
    auto pictureWidth = [&](const char16_t* className) -> uint32_t {
        KDKPtr<KVMClass> c = ClassNamed(className);
        KDKPtr<KOSList> list;
        std::vector<KDKPtr<KVMSession>> sessions;
        std::vector<KDKPtr<KVMQuestion>> questions;
        if (!c.IsValid() || !c->GetSessions(&list, 0)) return 0;
        KVMCollect(list.Get(), IID_KVMSession, sessions);
        list.Release();
        if (sessions.size() != 1 || !sessions[0]->GetQuestions(&list, 0)) return 0;
        KVMCollect(list.Get(), IID_KVMQuestion, questions);
        KDKPtr<KGSImage> image;
        EXPECT_EQ(questions.size(), 1u);
        return questions.size() == 1 && questions[0]->GetImage(&image) && image.IsValid() ? image->GetWidth() : 0;
    };
    const uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    KDKPtr<KGSBitmapImage> small;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(2, 2, pixels, &small));
    KDKPtr<KOSIO> stream;
    ASSERT_TRUE(KDKIOFactory->CreateMemoryIO(&stream) && stream->Open(u"", 7) && small->Save(stream.Get(), u"image/png"));
    uint32_t size = 0, read = 0;
    ASSERT_TRUE(stream->GetSize(&size) && stream->SetPosition(0));
    std::string png(size, '\0');
    ASSERT_TRUE(stream->Read(png.data(), 1, size, &read) && read == size);

    // IMAGE names an entry of the package: a picture on the disk at that path is not read, and a
    // package entry with that very name is.
    std::filesystem::create_directories(folder + "/a/b");
    Write(File("picture.png"), png);
    package("a/b/outside.kva", {{u"data.xml", pictured("Outside", "../../picture.png")}});
    EXPECT_EQ(Import("a/b/outside.kva"), KVM_SERIALIZER_OK);
    EXPECT_EQ(pictureWidth(u"Outside"), 0u);
    package("a/b/passwd.kva", {{u"data.xml", pictured("Passwd", "../../etc/passwd")}});
    EXPECT_EQ(Import("a/b/passwd.kva"), KVM_SERIALIZER_OK);
    EXPECT_EQ(pictureWidth(u"Passwd"), 0u);
    package("a/b/inside.kva", {{u"data.xml", pictured("Inside", "../../picture.png")}, {u"../../picture.png", png}});
    EXPECT_EQ(Import("a/b/inside.kva"), KVM_SERIALIZER_OK);
    EXPECT_EQ(pictureWidth(u"Inside"), 2u);

    // A picture stating 100000 x 100000 pixels (40 GB decoded) is dropped; its question stays.
    ASSERT_TRUE(ResetPeak());
    const long before = PeakBytes();
    ASSERT_GT(before, 0);
    package("huge.kva", {{u"data.xml", pictured("Huge", "huge.png")}, {u"huge.png", PngHeaderOf(100000, 100000)}});
    EXPECT_EQ(Import("huge.kva"), KVM_SERIALIZER_OK);
    EXPECT_EQ(pictureWidth(u"Huge"), 0u);

    // Nine levels of ten references each would expand to 10^9 copies of "lol".
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE KAVRA_VOTE_ARCHIVE [<!ENTITY lol0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        laughs += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) laughs += "&lol" + std::to_string(level - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><KAVRA_VOTE_ARCHIVE><CLASSES><CLASS NAME=\"&lol9;\"/></CLASSES></KAVRA_VOTE_ARCHIVE>";
    package("laughs.kva", {{u"data.xml", laughs}});
    const size_t classes = Classes().size();
    EXPECT_EQ(Import("laughs.kva"), KVM_SERIALIZER_UNREADABLE);
    EXPECT_EQ(Classes().size(), classes);
    EXPECT_LT(PeakBytes() - before, 64L << 20);
}
