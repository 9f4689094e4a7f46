// Student lists: import into a class from CSV and TAB text, export as TAB text.
#include "SerializerTest.h"
#include "serializers/KVMSerializerFunctions.h"
#include "serializers/KVMStudentListSerializerImpl.h"

namespace {

struct Row {
    Row(std::string id = "", std::string first = "", std::string middle = "", std::string last = "",
        std::string gender = "", std::string birthdate = "", std::string address = "", std::string city = "",
        std::string state = "", std::string zip = "", std::string country = "")
        : id(id), first(first), middle(middle), last(last), gender(gender), birthdate(birthdate), address(address),
          city(city), state(state), zip(zip), country(country)
    {
    }
    std::string id, first, middle, last, gender, birthdate, address, city, state, zip, country;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r)
{
    return out << r.id << '|' << r.first << '|' << r.middle << '|' << r.last << '|' << r.gender << '|'
               << r.birthdate << '|' << r.address << '|' << r.city << '|' << r.state << '|' << r.zip << '|'
               << r.country;
}

} // namespace

class StudentListTest : public SerializerTest {
protected:
    void SetUp() override
    {
        SerializerTest::SetUp();
        target = NewClass(u"Target");
    }
    int32_t Import(const std::string& bytes, const char16_t* type = u"kavra/vote-archive-students-csv")
    {
        Write(File("list"), bytes);
        return Serializer(type)->Import(File("list").c_str(), target.Get(), nullptr);
    }
    // The students of the target class, in the order they joined.
    std::vector<Row> Students()
    {
        std::vector<Row> rows;
        KDKPtr<KOSList> list;
        EXPECT_TRUE(target->GetStudents(&list, 0));
        std::vector<KDKPtr<KVMStudent>> students;
        KVMCollect(list.Get(), IID_KVMStudent, students);
        std::sort(students.begin(), students.end(), [](auto& a, auto& b) { return a->GetId() < b->GetId(); });
        for (const KDKPtr<KVMStudent>& s : students) {
            Row row;
            int32_t number = 0, gender = 0;
            if (s->GetStudentID(&number)) row.id = std::to_string(number);
            if (s->GetGender(&gender)) row.gender = std::to_string(gender);
            KOS_DATETIME day{};
            if (s->GetBirthdate(&day))
                row.birthdate = std::to_string(day.year) + "-" + std::to_string(day.month) + "-" + std::to_string(day.day);
            auto text = [](bool (KVMStudent::*get)(KOSString**), KVMStudent* student) {
                KDKPtr<KOSString> value;
                return (student->*get)(&value) ? kpl::ToUtf8(KVMText(value.Get())) : std::string();
            };
            row.first = text(&KVMStudent::GetFirstName, s.Get());
            row.middle = text(&KVMStudent::GetMiddleName, s.Get());
            row.last = text(&KVMStudent::GetLastName, s.Get());
            row.address = text(&KVMStudent::GetAddress, s.Get());
            row.city = text(&KVMStudent::GetCity, s.Get());
            row.state = text(&KVMStudent::GetState, s.Get());
            row.zip = text(&KVMStudent::GetZipcode, s.Get());
            row.country = text(&KVMStudent::GetCountry, s.Get());
            rows.push_back(row);
        }
        return rows;
    }

    KDKPtr<KVMClass> target;
};

TEST_F(StudentListTest, HeadersNameTheColumnsInAnyCaseAndOrder)
{
    EXPECT_EQ(Import("StudentID,FirstName,LastName\r\n"), KVM_SERIALIZER_UNREADABLE);
    EXPECT_EQ(Import("StudentID,MiddleName,Gender,Birthdate,Address,City,State,Zipcode,Country\r\n1,a,m,,,,,,\r\n"),
              KVM_SERIALIZER_UNREADABLE);
    EXPECT_EQ(Import(""), KVM_SERIALIZER_FILE_ERROR);
    EXPECT_EQ(Serializer(u"kavra/vote-archive-students-csv")->Import(File("none").c_str(), target.Get(), nullptr),
              KVM_SERIALIZER_FILE_ERROR);
    EXPECT_EQ(Serializer(u"kavra/vote-archive-students-csv")->Import(File("list").c_str(), nullptr, nullptr),
              KVM_SERIALIZER_FAILED);
    EXPECT_TRUE(Students().empty());

    EXPECT_EQ(Import("studentid,LASTNAME,Shoe,firstname\n1,\"Smith, Jr.\",9,John\n\n\n2,Roe,,\n"), KVM_SERIALIZER_OK);
    EXPECT_EQ(Students(), (std::vector<Row>{{"1", "John", "", "Smith, Jr."}, {"2", "", "", "Roe"}}));
}

TEST_F(StudentListTest, FieldsAreReadAsTheyAreWritten)
{
    const std::string csv =
        "LastName,FirstName,Gender,Birthdate,StudentID,City\r\n"
        "\"say \"\"hi\"\"\",A,M,03072012,x,\"two\r\nlines\r\n\r\nhere\"\r\n"
        "B,,MALE,3/7/2012,-1,\r\n"
        "C,,f,3-7-2012,12,\r\n"
        "D,,x,13/7/2012,,\r\n"
        "E,,female,1/2/99\r\n"
        "F,,m,2/30/2012\r\n"
        "G,,m,2/29/2012\r\n"
        ",,m,1/2/2000,42,Nowhere\r\n";
    EXPECT_EQ(Import(csv), KVM_SERIALIZER_OK);
    EXPECT_EQ(Students(), (std::vector<Row>{
                              {"", "A", "", "say \"hi\"", "1", "2012-3-7", "", "two\r\nlines\r\n\r\nhere"},
                              {"", "", "", "B", "1", "2012-3-7"},
                              {"12", "", "", "C", "2", "2012-3-7"},
                              {"", "", "", "D"},
                              {"", "", "", "E", "2", "99-1-2"},
                              {"", "", "", "F", "1"},
                              {"", "", "", "G", "1", "2012-2-29"},
                          }));
}

TEST_F(StudentListTest, SplittingTable)
{
    struct Case {
        std::u16string row;
        bool whole;
        std::vector<std::u16string> fields;
    } cases[] = {
        {u"a,b,", true, {u"a", u"b"}},
        {u"a,,b", true, {u"a", u"", u"b"}},
        {u"\"a,b\",c", true, {u"a,b", u"c"}},
        {u"a,\"b", false, {u"a"}},
        {u"\"a\"b\"\",c", false, {u"a"}},
        {u"x\"y,z", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> fields;
        EXPECT_EQ(KVMSplitFields(c.row, u',', fields), c.whole) << kpl::ToUtf8(c.row);
        EXPECT_EQ(fields, c.fields) << kpl::ToUtf8(c.row);
    }
}

TEST_F(StudentListTest, AnUnmatchedQuoteEndsTheHeader)
{
    std::string csv = "\"FirstName,LastName\r\n";
    for (int i = 0; i < 20000; ++i) csv += "Ann,Doe,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22\r\n";
    EXPECT_EQ(Import(csv), KVM_SERIALIZER_UNREADABLE);
    EXPECT_TRUE(Students().empty());
}

TEST_F(StudentListTest, ExportThenImportKeepsEveryField)
{
    const char16_t* tab = u"kavra/vote-archive-students-txt";
    EXPECT_EQ(Serializer(tab)->Export(File("out.txt").c_str(), nullptr, nullptr), KVM_SERIALIZER_OK);
    EXPECT_FALSE(std::filesystem::exists(folder + "/out.txt"));

    KDKPtr<KVMStudent> smith, bare;
    ASSERT_TRUE(manager->CreateStudent(u"John", u"Q", u"Smith, Jr.", false, &smith));
    ASSERT_TRUE(smith->SetStudentID(12) && smith->SetGender(1) && smith->SetBirthdate(Day(2012, 3, 7)) &&
                smith->SetAddress(u"1 \"Main\" St\r\nFlat 2") && smith->SetCity(u"Town") && smith->SetState(u"ST") &&
                smith->SetZipcode(u"01234") && smith->SetCountry(u"Land"));
    ASSERT_TRUE(manager->CreateStudent(u"", u"", u"Roe", false, &bare));
    KDKPtr<KOSList> list = ListOf({smith.Get(), bare.Get()});
    const std::vector<Row> expected = {
        {"12", "John", "Q", "Smith, Jr.", "1", "2012-3-7", "1 \"Main\" St\r\nFlat 2", "Town", "ST", "01234", "Land"},
        {"", "", "", "Roe"},
    };

    EXPECT_EQ(Serializer(tab)->Export(File("out.txt").c_str(), list.Get(), nullptr), KVM_SERIALIZER_OK);
    EXPECT_EQ(Bytes(File("out.txt")),
              Utf16(u"StudentID\tFirstName\tMiddleName\tLastName\tGender\tBirthdate\tAddress\tCity\tState\tZipcode\t"
                    u"Country\r\n12\tJohn\tQ\t\"Smith, Jr.\"\tm\t03/07/2012\t\"1 \"\"Main\"\" St\r\nFlat 2\"\tTown\tST\t"
                    u"01234\tLand\r\n\t\t\tRoe\t\t\t\t\t\t\t\r\n"));
    for (const char* name : {"C.UTF-8", "en_US.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8"}) {
        PinnedLocale locale(name);
        if (!locale.Usable()) continue;
        ASSERT_EQ(Serializer(tab)->Export(File("out.txt").c_str(), list.Get(), nullptr), KVM_SERIALIZER_OK);
        target = NewClass(kpl::Utf8ToUtf16Lossy(name).c_str());
        EXPECT_EQ(Serializer(tab)->Import(File("out.txt").c_str(), target.Get(), nullptr), KVM_SERIALIZER_OK);
        EXPECT_EQ(Students(), expected) << name;
    }
}

TEST_F(StudentListTest, ImportReportsProgress)
{
    ProgressLog log;
    Write(File("list"), "FirstName\nA\nB\nC\n");
    EXPECT_EQ(Serializer(u"kavra/vote-archive-students-csv")->Import(File("list").c_str(), target.Get(), log.listener.Get()),
              KVM_SERIALIZER_OK);
    EXPECT_EQ(log.Percents(), (std::vector<uint32_t>{0, 25, 50, 75, 100}));
}

// A stop set part-way (here as the fourth of seven rows is reported) ends the import before the
// next row; run inside one write of the gradebook that is then undone, the list leaves the class
// and the gradebook as they were.
TEST_F(StudentListTest, AStoppedImportEndsBeforeTheNextRowAndOneWriteUndoesAll)
{
    struct StopAtHalf final : KOSEventListenerCallback {
        StopAtHalf() { EXPECT_TRUE(KDKEventFactory->CreateEventListener(this, false, &listener)); }
        void OnEvent(KOSEvent* event) override
        {
            if (static_cast<const KVM_PROGRESS_EVENT_DATA*>(event->GetData())->percent >= 50) stop = true;
        }
        std::atomic<bool> stop{false};
        KDKPtr<KOSEventListener> listener;
    } stopper;
    Write(File("list"), "FirstName\nA\nB\nC\nD\nE\nF\nG\n");
    KDKPtr<KVMSerializer> csv = Serializer(u"kavra/vote-archive-students-csv");
    EXPECT_EQ(csv->ImportStoppable(File("list").c_str(), target.Get(), stopper.listener.Get(), nullptr, &stopper.stop),
              KVM_SERIALIZER_STOPPED);
    const std::vector<Row> before = Students();
    EXPECT_EQ(before.size(), 4u) << "the rows up to the one reported when the stop was set";

    KDKPtr<KOSList> all;
    ASSERT_TRUE(manager->GetStudents(&all));
    const uint32_t everyone = all->GetCount();
    struct Context {
        KVMSerializer* csv;
        std::u16string path;
        KVMClass* target;
        StopAtHalf* stopper;
        int32_t result = -1;
    } context{csv.Get(), File("list"), target.Get(), &stopper};
    stopper.stop = false;
    EXPECT_FALSE(manager->WriteAsOne(
        [](void* data) {
            auto* c = static_cast<Context*>(data);
            c->result = c->csv->ImportStoppable(c->path.c_str(), c->target, c->stopper->listener.Get(), nullptr,
                                                &c->stopper->stop);
            return c->result == KVM_SERIALIZER_OK;
        },
        &context));
    EXPECT_EQ(context.result, KVM_SERIALIZER_STOPPED);
    EXPECT_EQ(Students(), before);
    all.Release();
    ASSERT_TRUE(manager->GetStudents(&all));
    EXPECT_EQ(all->GetCount(), everyone);
}
