// The student panel over a gradebook of the test's own: the title, the handset and birth-date
// lines, and the edit that moves a classmate off a taken handset.
#include "GradebookModelTest.h"
#include "KSAStudentPanel.h"
#include "kws/KWSWindowTable.h"

namespace {

class StudentPanelTest : public GradebookModelTest {
protected:
    void SetUp() override
    {
        GradebookModelTest::SetUp();
        algebra = NewClass(u"Algebra");
        panel.Attach(new KSAStudentPanel(parent.Get()));
        recorder.Listen(parent.Get());
    }
    void TearDown() override
    {
        recorder.Stop();
        panel.Release();
        GradebookModelTest::TearDown();
    }
    std::vector<const KSA_PANEL_ITEM*> Items(int32_t kind)
    {
        std::vector<const KSA_PANEL_ITEM*> items;
        for (int32_t id = 0; id < 64; ++id)
            if (const KSA_PANEL_ITEM* item = panel->GetItem(id); item != nullptr && item->kind == kind) items.push_back(item);
        return items;
    }
    static bool Shows(const KSA_PANEL_ITEM* item, const std::u16string& plain)
    {
        return item != nullptr && item->text.find(plain) != std::u16string::npos;
    }
    int32_t Handset(KVMStudent* student)
    {
        int32_t handset = -2;
        EXPECT_TRUE(algebra->GetHandset(student, &handset));
        return handset;
    }

    KDKPtr<KVMClass> algebra;
    KDKPtr<KSAStudentPanel> panel;
    CommandRecorder recorder;
};

} // namespace

TEST(GradebookBirthdate, EnglishUSPutsTheMonthFirst)
{
    KOS_DATETIME date{};
    date.year = 2001, date.month = 4, date.day = 23;
    int order[3];
    KSABirthdateOrder(date, true, order);
    EXPECT_EQ((std::vector<int>{order[0], order[1], order[2]}), (std::vector<int>{4, 23, 2001}));
    KSABirthdateOrder(date, false, order);
    EXPECT_EQ((std::vector<int>{order[0], order[1], order[2]}), (std::vector<int>{23, 4, 2001}));
}

TEST_F(StudentPanelTest, TitleHandsetAndBirthDate)
{
    KDKPtr<KVMStudent> ann = NewStudent(algebra.Get(), u"Ann", u"Lee");
    ASSERT_TRUE(ann->SetStudentID(42));
    ASSERT_TRUE(algebra->SetHandset(ann.Get(), 0));
    panel->SetStudent(algebra.Get(), ann.Get());
    std::vector<const KSA_PANEL_ITEM*> lines = Items(KSA_PANEL_TEXT);
    ASSERT_EQ(lines.size(), 4u); // title, handset, two links
    EXPECT_TRUE(Shows(lines[0], u"Ann Lee 42"));
    KDKString one;
    one.Format(Text(u"STR_VOTER_FORMAT").c_str(), 1);
    EXPECT_TRUE(Shows(lines[1], one.GetBuffer())) << "handset 0 shows as 1";
    EXPECT_EQ(TextRgb(lines[1]), 0x000000u);
    EXPECT_TRUE(Items(KSA_PANEL_SEPARATOR).empty()) << "a birth date of zeros shows no line";

    // No handset: the unassigned text; a birth date: a separator and its line.
    ASSERT_TRUE(algebra->SetHandset(ann.Get(), -1));
    KOS_DATETIME birth{};
    birth.year = 2001, birth.month = 4, birth.day = 23;
    ASSERT_TRUE(ann->SetBirthdate(birth));
    panel->SetStudent(algebra.Get(), ann.Get());
    lines = Items(KSA_PANEL_TEXT);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(Shows(lines[1], Text(u"STR_VOTER_UNASSIGNED")));
    EXPECT_EQ(TextRgb(lines[1]), 0xFF0000u) << "no handset is shown in red";
    EXPECT_TRUE(Shows(lines[2], u"2001"));
    EXPECT_EQ(Items(KSA_PANEL_SEPARATOR).size(), 1u);
}

TEST_F(StudentPanelTest, TheGenderPictureAndTheAddressLines)
{
    KDKPtr<KVMStudent> ann = NewStudent(algebra.Get(), u"Ann", u"Lee");
    const struct {
        int32_t gender;
        const char16_t* image; // null: no picture
    } genders[] = {
        {0, u"IMAGE_GENDER_UNASSIGNED"}, {1, u"IMAGE_GENDER_MALE"}, {2, u"IMAGE_GENDER_FEMALE"}, {3, nullptr}};
    for (const auto& g : genders) {
        ASSERT_TRUE(ann->SetGender(g.gender));
        panel->SetStudent(algebra.Get(), ann.Get());
        const std::vector<const KSA_PANEL_ITEM*> pictures = Items(KSA_PANEL_PICTURE);
        if (g.image == nullptr) {
            EXPECT_TRUE(pictures.empty()) << g.gender;
            continue;
        }
        ASSERT_EQ(pictures.size(), 1u) << g.gender;
        EXPECT_TRUE(IsImage(pictures[0]->image.Get(), g.image)) << g.gender;
        EXPECT_EQ(pictures[0]->opacity, 128) << g.gender;
        EXPECT_EQ(pictures[0]->flags, KSA_PANEL_NO_FRAME) << "unframed and not a link";
    }

    // Address, city and zip code (no state, no country): a separator and two grey lines.
    ASSERT_TRUE(ann->SetAddress(u"1 Elm St"));
    ASSERT_TRUE(ann->SetCity(u"Leeds"));
    ASSERT_TRUE(ann->SetZipcode(u"LS1"));
    panel->SetStudent(algebra.Get(), ann.Get());
    std::vector<const KSA_PANEL_ITEM*> lines = Items(KSA_PANEL_TEXT);
    ASSERT_EQ(lines.size(), 6u); // title, handset, address, city line, two links
    KDKString place;
    place.Format(Text(u"STR_ADDRESS_FORMAT").c_str(), u"Leeds", u"", u"LS1");
    EXPECT_TRUE(Shows(lines[2], u"1 Elm St"));
    EXPECT_TRUE(Shows(lines[3], place.GetBuffer()));
    for (const KSA_PANEL_ITEM* line : {lines[2], lines[3]}) EXPECT_EQ(TextRgb(line), 0x808080u);
    EXPECT_EQ(Items(KSA_PANEL_SEPARATOR).size(), 1u);

    // A country alone: the separator and the country, no address or city line.
    ASSERT_TRUE(ann->SetAddress(u""));
    ASSERT_TRUE(ann->SetCity(u""));
    ASSERT_TRUE(ann->SetZipcode(u""));
    ASSERT_TRUE(ann->SetCountry(u"Wales"));
    panel->SetStudent(algebra.Get(), ann.Get());
    lines = Items(KSA_PANEL_TEXT);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(Shows(lines[2], u"Wales"));
    EXPECT_EQ(TextRgb(lines[2]), 0x808080u);
    EXPECT_EQ(Items(KSA_PANEL_SEPARATOR).size(), 1u);
}

TEST_F(StudentPanelTest, EditingWritesTheNamesNumberAndAddressBack)
{
    KDKPtr<KVMStudent> ann = NewStudent(algebra.Get(), u"Ann", u"Lee");
    ASSERT_TRUE(ann->SetStudentID(42));
    ASSERT_TRUE(ann->SetCity(u"Leeds"));
    ASSERT_TRUE(algebra->SetHandset(ann.Get(), 4));
    panel->SetStudent(algebra.Get(), ann.Get());
    auto field = [&](bool (KVMStudent::*get)(KOSString**)) {
        KDKPtr<KOSString> text;
        return (ann.Get()->*get)(&text) && text.IsValid() ? std::u16string(text->GetBuffer())
                                                           : std::u16string(u"<none>");
    };
    using D = EditorDialogDriver;
    Drive(Text(u"STR_EDIT_STUDENT"),
          {D::Type(u"EDIT_FIRST_NAME", u"Anne"), D::Type(u"EDIT_MIDDLE_NAME", u"Jo"),
           D::Type(u"EDIT_LAST_NAME", u"Cho"), D::Type(u"EDIT_STUDENT_NUMBER", u"7"),
           D::Type(u"EDIT_ADDRESS", u"2 Oak Rd"), D::Type(u"EDIT_CITY", u"York"),
           D::Type(u"EDIT_STATE", u"NY"), D::Type(u"EDIT_ZIP", u"YO1"), D::Type(u"EDIT_COUNTRY", u"Wales"),
           D::Command(1)},
          [&] { panel->OnItemClicked(panel->GetEditLink()); });
    EXPECT_EQ(field(&KVMStudent::GetFirstName), u"Anne");
    EXPECT_EQ(field(&KVMStudent::GetMiddleName), u"Jo");
    EXPECT_EQ(field(&KVMStudent::GetLastName), u"Cho");
    int32_t number = 0;
    ASSERT_TRUE(ann->GetStudentID(&number));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(field(&KVMStudent::GetAddress), u"2 Oak Rd");
    EXPECT_EQ(field(&KVMStudent::GetCity), u"York");
    EXPECT_EQ(field(&KVMStudent::GetState), u"NY");
    EXPECT_EQ(field(&KVMStudent::GetZipcode), u"YO1");
    EXPECT_EQ(field(&KVMStudent::GetCountry), u"Wales");
    EXPECT_EQ(Handset(ann.Get()), 4) << "the handset left alone stays";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(StudentPanelTest, ATakenHandsetMovesTheClassmateToTheLowestFreeNumber)
{
    KDKPtr<KVMStudent> ann = NewStudent(algebra.Get(), u"Ann", u"Lee"), bob = NewStudent(algebra.Get(), u"Bob", u"Ray"),
                       cy = NewStudent(algebra.Get(), u"Cy", u"Fox");
    ASSERT_TRUE(algebra->SetHandset(ann.Get(), 1));
    ASSERT_TRUE(algebra->SetHandset(bob.Get(), 0));
    ASSERT_TRUE(algebra->SetHandset(cy.Get(), 2));
    EXPECT_EQ(FindHandsetHolder(algebra.Get(), 0).Get(), bob.Get());
    EXPECT_EQ(FindHandsetHolder(algebra.Get(), 5).Get(), nullptr);
    EXPECT_EQ(NextFreeHandset(algebra.Get()), 3);
    panel->SetStudent(algebra.Get(), ann.Get());
    // Ann takes Bob's unit 0; Bob goes to the lowest free unit, Ann's former 1.
    Drive(Text(u"STR_EDIT_STUDENT"),
          {EditorDialogDriver::Do([](KWSModalDialogWindow* d) {
               auto units = EditorDialogDriver::Element<KWSListWindow>(d, u"DROP_DOWN_UNIT_NUMBER", IID_KWSListWindow);
               if (units.IsValid()) units->SetSelectedItem(units->GetItemID(1));
           }),
           EditorDialogDriver::Command(1)},
          [&] { panel->OnItemClicked(panel->GetEditLink()); });
    EXPECT_EQ(Handset(ann.Get()), 0);
    EXPECT_EQ(Handset(bob.Get()), 1);
    EXPECT_EQ(Handset(cy.Get()), 2);
}

TEST_F(StudentPanelTest, TheReportLinkPostsTheStudentReportCommand)
{
    KDKPtr<KVMStudent> ann = NewStudent(algebra.Get(), u"Ann", u"Lee");
    panel->SetStudent(algebra.Get(), ann.Get());
    ASSERT_GE(panel->GetReportLink(), 0);
    panel->OnItemClicked(panel->GetReportLink());
    panel->OnItemClicked(-1); // no item: nothing
    GradebookPump(50);
    const uint16_t report = KDKWindowTable->GetCommandID(u"MENU_ITEM_REPORT_STUDENT");
    ASSERT_NE(report, KWS_NO_COMMAND_ID);
    EXPECT_EQ(recorder.commands, std::vector<uint16_t>{report});

    // Without a student the panel has no links, and a click on the former one posts nothing.
    const int32_t former = panel->GetReportLink();
    panel->SetStudent(algebra.Get(), nullptr);
    EXPECT_EQ(panel->GetReportLink(), -1);
    panel->OnItemClicked(former);
    GradebookPump(50);
    EXPECT_EQ(recorder.commands.size(), 1u);
}
