// The day record and the date panel over a gradebook of the test's own: the day's sessions by
// kind and the attendance lists.
#include "GradebookModelTest.h"
#include "KSAAddSessionDlg.h"
#include "KSADatePanel.h"

namespace {

class DatePanelTest : public GradebookModelTest {
protected:
    void SetUp() override
    {
        GradebookModelTest::SetUp();
        algebra = NewClass(u"Algebra");
    }
    KDKPtr<KVMSession> Session(const char16_t* name, int32_t type)
    {
        KDKPtr<KVMSession> made;
        EXPECT_TRUE(algebra->CreateSession(name, type, day, &made));
        return made;
    }
    // The panel's text lines as (plain text found?, icon) pairs are read through these.
    static std::vector<const KSA_PANEL_ITEM*> Items(const KSAInformationPanel& panel, int32_t kind)
    {
        std::vector<const KSA_PANEL_ITEM*> items;
        for (int32_t id = 0; id < 64; ++id)
            if (const KSA_PANEL_ITEM* item = panel.GetItem(id); item != nullptr && item->kind == kind) items.push_back(item);
        return items;
    }
    static bool Shows(const KSA_PANEL_ITEM* item, const std::u16string& plain)
    {
        return item != nullptr && item->text.find(plain) != std::u16string::npos;
    }

    KDKPtr<KVMClass> algebra;
    KOS_DATETIME day = Day(2012, 3, 7);
};

} // namespace

TEST_F(DatePanelTest, TheDayRecordListsEachSessionOnce)
{
    KDKPtr<KVMSession> quiz = Session(u"Quiz", 0), essay = Session(u"Essay", KSAAddSessionDlg::kHomework);
    KDKPtr<KSADateData> record;
    record.Attach(new KSADateData(day, quiz.Get()));
    record->AddSession(quiz.Get());
    record->AddSession(essay.Get());
    KDKPtr<KOSList> listed;
    ASSERT_TRUE(record->GetSessions(&listed));
    EXPECT_EQ(listed->GetCount(), 2u);
    EXPECT_TRUE(record->RemoveSession(quiz.Get()));
    EXPECT_FALSE(record->RemoveSession(quiz.Get())) << "no longer listed";
    listed.Release();
    ASSERT_TRUE(record->GetSessions(&listed));
    EXPECT_EQ(listed->GetCount(), 1u);
}

TEST_F(DatePanelTest, AttendanceIsFiledByValueInTheClassesOrder)
{
    const struct {
        const char16_t* first;
        int32_t value;
    } students[] = {{u"Ann", 1}, {u"Bob", 3}, {u"Cy", 2}, {u"Di", 4}, {u"Ed", 0}, {u"Flo", 1}};
    for (const auto& s : students) {
        KDKPtr<KVMStudent> student = NewStudent(algebra.Get(), s.first, u"Lee");
        if (s.value != 0) {
            ASSERT_TRUE(student->SetAttendance(day, algebra.Get(), s.value));
        }
    }
    KSAAttendanceLists lists;
    ListStudentsByAttendance(algebra.Get(), day, lists);
    auto plain = [](const std::vector<KDKString>& names) {
        std::vector<std::u16string> out;
        for (const KDKString& n : names) out.push_back(n.GetBuffer());
        return out;
    };
    EXPECT_EQ(plain(lists.present), (std::vector<std::u16string>{u"Ann Lee", u"Flo Lee"}));
    EXPECT_EQ(plain(lists.absent), std::vector<std::u16string>{u"Bob Lee"});
    EXPECT_EQ(plain(lists.tardy), std::vector<std::u16string>{u"Cy Lee"});
    EXPECT_EQ(plain(lists.excused), std::vector<std::u16string>{u"Di Lee"});
}

TEST_F(DatePanelTest, TheDayShowsItsSessionsByKindAndWhoWasAbsent)
{
    KDKPtr<KVMSession> one = Session(u"Quiz 1", 0), two = Session(u"Quiz 2", 0);
    KDKPtr<KSADateData> record;
    record.Attach(new KSADateData(day, one.Get()));
    record->AddSession(two.Get());
    KDKPtr<KVMStudent> ann = NewStudent(algebra.Get(), u"Ann", u"Lee"), bob = NewStudent(algebra.Get(), u"Bob", u"Ray");
    ASSERT_TRUE(ann->SetAttendance(day, algebra.Get(), 1));
    ASSERT_TRUE(bob->SetAttendance(day, algebra.Get(), 3));

    KDKPtr<KSADatePanel> panel;
    panel.Attach(new KSADatePanel(parent.Get(), false));
    panel->SetDate(algebra.Get(), record.Get());
    std::vector<const KSA_PANEL_ITEM*> lines = Items(*panel.Get(), KSA_PANEL_TEXT);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(Shows(lines[0], u"2 tests")) << "one line for the two tests";
    EXPECT_TRUE(Shows(lines[1], u"1 present"));
    EXPECT_TRUE(Shows(lines[2], u"1 absent"));
    EXPECT_TRUE(Shows(lines[3], u"Bob Ray"));
    KDKPtr<KGSImage> spacer;
    ASSERT_TRUE(KDKGetImage(u"IMAGE_SPACER", &spacer));
    EXPECT_TRUE(lines[3]->image.IsValid()) << "the absent names are indented";
    EXPECT_EQ(Items(*panel.Get(), KSA_PANEL_SEPARATOR).size(), 1u);
    EXPECT_EQ(Items(*panel.Get(), KSA_PANEL_GROUP).size(), 2u);

    // The attendance-only panel leaves the sessions out.
    KDKPtr<KSADatePanel> attendance;
    attendance.Attach(new KSADatePanel(parent.Get(), true));
    attendance->SetDate(algebra.Get(), record.Get());
    lines = Items(*attendance.Get(), KSA_PANEL_TEXT);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(Shows(lines[0], u"1 present"));
    EXPECT_EQ(Items(*attendance.Get(), KSA_PANEL_GROUP).size(), 1u);

    // Everyone present: the count alone, no names and no separator.
    ASSERT_TRUE(bob->SetAttendance(day, algebra.Get(), 1));
    attendance->SetDate(algebra.Get(), record.Get());
    lines = Items(*attendance.Get(), KSA_PANEL_TEXT);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Shows(lines[0], u"2 present"));
    EXPECT_TRUE(Items(*attendance.Get(), KSA_PANEL_SEPARATOR).empty());
}

TEST_F(DatePanelTest, EachAttendanceSectionHasItsColourIconAndIndentedNames)
{
    const struct {
        const char16_t* first;
        int32_t value;
    } students[] = {{u"Ann", 1}, {u"Bob", 3}, {u"Cy", 2}, {u"Di", 4}, {u"Ed", 4}};
    for (const auto& s : students) {
        KDKPtr<KVMStudent> student = NewStudent(algebra.Get(), s.first, u"Lee");
        ASSERT_TRUE(student->SetAttendance(day, algebra.Get(), s.value));
    }
    KDKPtr<KVMSession> quiz = Session(u"Quiz", 0);
    KDKPtr<KSADateData> record;
    record.Attach(new KSADateData(day, quiz.Get()));
    KDKPtr<KSADatePanel> panel;
    panel.Attach(new KSADatePanel(parent.Get(), true));
    panel->SetDate(algebra.Get(), record.Get());

    // Every item but the group, in order: lines (text, colour, icon) and separators (null text).
    const struct {
        const char16_t* text;
        uint32_t rgb;
        const char16_t* icon;
    } expected[] = {{u"1 present", 0x00A400, u"IMAGE_STUDENTS"},
                    {nullptr, 0, nullptr},
                    {u"1 absent", 0xFF0000, u"IMAGE_ABSENT"},
                    {u"Bob Lee", 0x000000, u"IMAGE_SPACER"},
                    {nullptr, 0, nullptr},
                    {u"1 tardy", 0x000000, u"IMAGE_TARDY"},
                    {u"Cy Lee", 0x000000, u"IMAGE_SPACER"},
                    {nullptr, 0, nullptr},
                    {u"2 excused", 0x000000, u"IMAGE_EXCUSED"},
                    {u"Di Lee", 0x000000, u"IMAGE_SPACER"},
                    {u"Ed Lee", 0x000000, u"IMAGE_SPACER"}};
    std::vector<const KSA_PANEL_ITEM*> items;
    for (int32_t id = 0; id < 64; ++id)
        if (const KSA_PANEL_ITEM* item = panel->GetItem(id); item != nullptr && item->kind != KSA_PANEL_GROUP)
            items.push_back(item);
    // A separator between each two shown sections (present, absent, tardy, excused), the quiz
    // left out of the attendance-only panel.
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        if (e.text == nullptr) {
            EXPECT_EQ(items[i]->kind, KSA_PANEL_SEPARATOR) << i;
            continue;
        }
        ASSERT_EQ(items[i]->kind, KSA_PANEL_TEXT) << i;
        EXPECT_TRUE(Shows(items[i], e.text)) << i;
        EXPECT_EQ(TextRgb(items[i]), e.rgb) << i;
        EXPECT_TRUE(IsImage(items[i]->image.Get(), e.icon)) << i;
    }
}
