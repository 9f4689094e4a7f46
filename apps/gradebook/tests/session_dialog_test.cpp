// The session dialog run as the teacher runs it: the proposed name, the date's order and its
// checks, and the points.
#include <ctime>

#include "GradebookModelTest.h"
#include "KSAAddSessionDlg.h"

namespace {

class SessionDialogTest : public GradebookModelTest {
protected:
    void SetUp() override
    {
        GradebookModelTest::SetUp();
        algebra = NewClass(u"Algebra");
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        thisYear = local.tm_year + 1900;
    }
    uint32_t Run(KSAAddSessionDlg& dialog, const std::u16string& caption, std::vector<EditorDialogStep> steps)
    {
        uint32_t result = 0;
        Drive(caption, std::move(steps), [&] { result = dialog.DoModal(parent.Get()); });
        return result;
    }
    // Selects the item of `list` whose text is `text`; with `notify`, tells the dialog.
    static EditorDialogStep Pick(KSAAddSessionDlg& dialog, const char16_t* list, std::u16string text)
    {
        return EditorDialogDriver::Do([&dialog, list, text](KWSModalDialogWindow* d) {
            auto items = EditorDialogDriver::Element<KWSListWindow>(d, list, IID_KWSListWindow);
            if (!items.IsValid()) return;
            for (uint16_t i = 0; i < items->GetItemCount(); ++i) {
                KDKPtr<KOSString> shown;
                if (items->GetItemText(items->GetItemID(i), &shown) && shown.IsValid() && text == shown->GetBuffer())
                    items->SetSelectedItem(items->GetItemID(i));
            }
            dialog.OnSelectionChanged(items.Get());
        });
    }
    static std::u16string Number(int value) { return kpl::FromUtf8(std::to_string(value)); }
    KOS_DATETIME ThisYear(uint16_t month, uint16_t day) { return Day(static_cast<uint16_t>(thisYear), month, day); }

    KDKPtr<KVMClass> algebra;
    int thisYear = 0;
};

} // namespace

TEST_F(SessionDialogTest, HomeworkProposesTheFirstFreeNameOfTheDay)
{
    const std::u16string homework = Text(u"STR_SESSION_TYPE_HOMEWORK");
    const KOS_DATETIME day = ThisYear(3, 7);
    KDKPtr<KVMSession> made;
    ASSERT_TRUE(algebra->CreateSession(homework.c_str(), KSAAddSessionDlg::kHomework, day, &made));
    made.Release();
    KDKString second;
    second.Format(Text(u"STR_SESSION_NAME_FORMAT").c_str(), homework.c_str(), u"2");
    ASSERT_TRUE(algebra->CreateSession(second.GetBuffer(), KSAAddSessionDlg::kHomework, day, &made));
    made.Release();
    // The same name on another day does not count.
    KDKString third;
    third.Format(Text(u"STR_SESSION_NAME_FORMAT").c_str(), homework.c_str(), u"3");
    ASSERT_TRUE(algebra->CreateSession(third.GetBuffer(), KSAAddSessionDlg::kHomework, ThisYear(3, 8), &made));

    KSAAddSessionDlg dialog(Text(u"STR_ADD_SESSION").c_str(), u"Algebra", day, 0, false);
    std::u16string proposed;
    EXPECT_EQ(Run(dialog, Text(u"STR_ADD_SESSION"),
                  {Pick(dialog, u"DROP_DOWN_TYPE", homework), EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                       proposed = EditorDialogDriver::TextOf(d, u"EDIT_SESSION_NAME");
                   }),
                   EditorDialogDriver::Type(u"EDIT_POINTS", u"10"), EditorDialogDriver::Command(1)}),
              1u);
    EXPECT_EQ(proposed, u"Homework (3)");
    EXPECT_EQ(std::u16string(dialog.name.GetBuffer()), u"Homework (3)");
    EXPECT_EQ(dialog.type, KSAAddSessionDlg::kHomework);
    EXPECT_FLOAT_EQ(dialog.points, 10.0f);
    EXPECT_EQ(dialog.date.year, thisYear);
    EXPECT_EQ(dialog.date.month, 3);
    EXPECT_EQ(dialog.date.day, 7);
    EXPECT_EQ(dialog.GetItemCount(), 0u) << "the items' ids are given back";
}

TEST_F(SessionDialogTest, EditingKeepsTheDayAndAcceptsItsOwnName)
{
    KDKPtr<KVMSession> made;
    ASSERT_TRUE(algebra->CreateSession(u"Quiz", KSAAddSessionDlg::kTest, ThisYear(5, 2), &made));
    KSAAddSessionDlg dialog(Text(u"STR_EDIT_SESSION").c_str(), u"Algebra", ThisYear(5, 2), 7.125f, false);
    dialog.name = u"Quiz";
    bool monthOn = true, dayOn = true, yearOn = true;
    std::u16string points, okText;
    EXPECT_EQ(Run(dialog, Text(u"STR_EDIT_SESSION"),
                  {Enabled(u"DROP_DOWN_DATE_MONTH", &monthOn), Enabled(u"DROP_DOWN_DATE_DAY", &dayOn),
                   Enabled(u"DROP_DOWN_DATE_YEAR", &yearOn), EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                       points = EditorDialogDriver::TextOf(d, u"EDIT_POINTS");
                       okText = EditorDialogDriver::TextOf(d, u"BUTTON_OK");
                   }),
                   EditorDialogDriver::Command(1)}),
              1u);
    EXPECT_FALSE(monthOn || dayOn || yearOn);
    EXPECT_EQ(points, u"7.13");
    EXPECT_FLOAT_EQ(dialog.points, 7.125f) << "points left as shown keep their exact value";
    EXPECT_EQ(okText, Text(u"STR_OK"));
    EXPECT_TRUE(boxes.empty()) << "its own name is no duplicate";

    // Adding a second Quiz on that day is refused.
    KSAAddSessionDlg adding(Text(u"STR_ADD_SESSION").c_str(), u"Algebra", ThisYear(5, 2), 0, false);
    EXPECT_EQ(Run(adding, Text(u"STR_ADD_SESSION"),
                  {EditorDialogDriver::Type(u"EDIT_SESSION_NAME", u"Quiz"), EditorDialogDriver::Type(u"EDIT_POINTS", u"5"),
                   EditorDialogDriver::Command(1), EditorDialogDriver::Until([&] { return !boxes.empty(); }),
                   EditorDialogDriver::Shown(Text(u"STR_ADD_SESSION")), EditorDialogDriver::Command(2)}),
              2u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(u"STR_ERROR_SESSION_EXISTS"));
}

TEST_F(SessionDialogTest, TheDateFollowsTheLanguagesOrder)
{
    const struct {
        const char16_t* order;
        const char16_t* first;
    } cases[] = {{u"MDY", u"DROP_DOWN_DATE_MONTH"}, {u"DMY", u"DROP_DOWN_DATE_DAY"}, {u"YMD", u"DROP_DOWN_DATE_YEAR"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.order));
        KSAAddSessionDlg dialog(Text(u"STR_ADD_SESSION").c_str(), u"Algebra", KOS_DATETIME{}, 0, false);
        dialog.dateOrder = c.order;
        std::u16string leftmost;
        float labelRight = 0, leftmostX = 0;
        Run(dialog, Text(u"STR_ADD_SESSION"),
            {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                 float best = 1e9f;
                 for (const char16_t* name : {u"DROP_DOWN_DATE_MONTH", u"DROP_DOWN_DATE_DAY", u"DROP_DOWN_DATE_YEAR"}) {
                     auto list = EditorDialogDriver::Element<KWSWindow>(d, name, IID_KWSWindow);
                     if (!list.IsValid()) continue;
                     const float x = KDKWindowSystem->ClientToScreen(list.Get(), 0, 0).x;
                     if (x < best) best = x, leftmost = name;
                 }
                 leftmostX = best;
                 auto label = EditorDialogDriver::Element<KWSWindow>(d, u"TEXT_DATE", IID_KWSWindow);
                 if (label.IsValid()) labelRight = KDKWindowSystem->ClientToScreen(label.Get(), 0, 0).x;
             }),
             EditorDialogDriver::Command(2)});
        EXPECT_EQ(leftmost, c.first);
        EXPECT_GT(leftmostX, labelRight) << "behind the date's label";
    }
    EXPECT_EQ(Text(u"STR_DATE_ORDER_FORMAT"), u"MDY");
}

TEST_F(SessionDialogTest, PointsAndDatesAreChecked)
{
    // Zero points are refused with the warning; the edit takes six characters.
    for (const char16_t* zero : {u"0", u"0.0", u"00"}) {
        SCOPED_TRACE(kpl::ToUtf8(zero));
        boxes.clear();
        KSAAddSessionDlg dialog(Text(u"STR_ADD_SESSION").c_str(), u"Algebra", ThisYear(1, 10), 0, false);
        EXPECT_EQ(Run(dialog, Text(u"STR_ADD_SESSION"),
                      {EditorDialogDriver::Type(u"EDIT_POINTS", zero), EditorDialogDriver::Command(1),
                       EditorDialogDriver::Until([&] { return !boxes.empty(); }),
                       EditorDialogDriver::Shown(Text(u"STR_ADD_SESSION")), EditorDialogDriver::Command(2)}),
                  2u);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, Text(u"STR_WARNING_POINTS_IS_ZERO"));
    }
    // A session edited with its zero points left as shown is refused the same way.
    {
        boxes.clear();
        KSAAddSessionDlg dialog(Text(u"STR_EDIT_SESSION").c_str(), u"Algebra", ThisYear(1, 10), 0, false);
        dialog.name = u"Quiz";
        EXPECT_EQ(Run(dialog, Text(u"STR_EDIT_SESSION"),
                      {EditorDialogDriver::Command(1), EditorDialogDriver::Until([&] { return !boxes.empty(); }),
                       EditorDialogDriver::Shown(Text(u"STR_EDIT_SESSION")), EditorDialogDriver::Command(2)}),
                  2u);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, Text(u"STR_WARNING_POINTS_IS_ZERO"));
    }
    // The years offered: this one and the nine before; the points edit's limit.
    KSAAddSessionDlg dialog(Text(u"STR_ADD_SESSION").c_str(), u"Algebra", ThisYear(1, 10), 0, false);
    std::vector<std::u16string> years;
    int32_t limit = 0;
    bool lonePoint = true;
    EXPECT_EQ(Run(dialog, Text(u"STR_ADD_SESSION"),
                  {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                       auto list = EditorDialogDriver::Element<KWSListWindow>(d, u"DROP_DOWN_DATE_YEAR", IID_KWSListWindow);
                       for (uint16_t i = 0; list.IsValid() && i < list->GetItemCount(); ++i) {
                           KDKPtr<KOSString> text;
                           if (list->GetItemText(list->GetItemID(i), &text) && text.IsValid()) years.push_back(text->GetBuffer());
                       }
                       auto points = EditorDialogDriver::Element<KWSEditWindow>(d, u"EDIT_POINTS", IID_KWSEditWindow);
                       if (points.IsValid()) limit = points->GetTextLimit();
                   }),
                   EditorDialogDriver::Type(u"EDIT_POINTS", u"."), Enabled(u"BUTTON_OK", &lonePoint),
                   EditorDialogDriver::Command(2)}),
              2u);
    ASSERT_EQ(years.size(), 10u);
    EXPECT_EQ(years.front(), Number(thisYear));
    EXPECT_EQ(years.back(), Number(thisYear - 9));
    EXPECT_EQ(limit, 6);
    EXPECT_FALSE(lonePoint);
}

TEST_F(SessionDialogTest, ADayTheCalendarLacksOrAMissingYearIsRefused)
{
    // 31 February of this year; then a given date whose year is not offered.
    const KOS_DATETIME dates[] = {ThisYear(2, 28), Day(1990, 6, 1)};
    for (const KOS_DATETIME& start : dates) {
        boxes.clear();
        KSAAddSessionDlg dialog(Text(u"STR_ADD_SESSION").c_str(), u"Algebra", start, 0, false);
        std::vector<EditorDialogStep> steps = {EditorDialogDriver::Type(u"EDIT_POINTS", u"5")};
        if (start.year != 1990) steps.push_back(Pick(dialog, u"DROP_DOWN_DATE_DAY", u"31"));
        steps.insert(steps.end(), {EditorDialogDriver::Command(1), EditorDialogDriver::Until([&] { return !boxes.empty(); }),
                                   EditorDialogDriver::Shown(Text(u"STR_ADD_SESSION")), EditorDialogDriver::Command(2)});
        EXPECT_EQ(Run(dialog, Text(u"STR_ADD_SESSION"), steps), 2u);
        ASSERT_EQ(boxes.size(), 1u) << start.year;
        EXPECT_EQ(boxes[0].text, Text(u"STR_ERROR_INVALID_DATE"));
        EXPECT_EQ(dialog.date.year, start.year) << "nothing stored";
    }
    // An edited session keeps its day, even one of a year no longer offered.
    boxes.clear();
    KSAAddSessionDlg old(Text(u"STR_EDIT_SESSION").c_str(), u"Algebra", Day(1990, 6, 1), 5, false);
    old.name = u"Old";
    EXPECT_EQ(Run(old, Text(u"STR_EDIT_SESSION"), {EditorDialogDriver::Command(1)}), 1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(old.date.year, 1990);
    EXPECT_EQ(old.date.day, 1);

    // 29 February of a leap year within the ten is a day.
    int leap = thisYear;
    while (!((leap % 4 == 0 && leap % 100 != 0) || leap % 400 == 0)) --leap;
    boxes.clear();
    KSAAddSessionDlg dialog(Text(u"STR_ADD_SESSION").c_str(), u"Algebra", Day(static_cast<uint16_t>(leap), 2, 29), 0, false);
    EXPECT_EQ(Run(dialog, Text(u"STR_ADD_SESSION"), {EditorDialogDriver::Type(u"EDIT_POINTS", u"5"), EditorDialogDriver::Command(1)}),
              1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dialog.date.day, 29);
}

TEST_F(SessionDialogTest, SessionHelpTopicFollowsTheCaption)
{
    const struct {
        std::u16string caption;
        std::vector<std::u16string> topics;
    } cases[] = {{Text(u"STR_ADD_SESSION"), {u"kavraVote/Using the Gradebook/Entering Hand-Graded Results.htm"}},
                 {Text(u"STR_EDIT_SESSION"), {u"kavraVote/Using the Gradebook/Modifying the Gradebook/Editing Activities.htm"}},
                 {u"Another", {}}};
    for (const auto& c : cases) {
        help.topics.clear();
        KSAAddSessionDlg dialog(c.caption.c_str(), u"Algebra", ThisYear(1, 10), 0, false);
        EXPECT_EQ(Run(dialog, c.caption, {EditorDialogDriver::Command(4), EditorDialogDriver::Command(2)}), 2u);
        EXPECT_EQ(help.topics, c.topics) << kpl::ToUtf8(c.caption);
    }
}

// The date's drop-downs take one row: they reach over neither the points below them nor the
// buttons, and the dialog ends with its buttons instead of leaving room for the lists.
TEST_F(SessionDialogTest, TheDateListsTakeOneRowAndTheDialogEndsWithItsButtons)
{
    KSAAddSessionDlg dialog(Text(u"STR_ADD_SESSION").c_str(), u"Algebra", ThisYear(1, 10), 0, false);
    std::vector<ScreenRows> lists;
    ScreenRows points, ok, whole;
    Run(dialog, Text(u"STR_ADD_SESSION"),
        {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
             for (const char16_t* name :
                  {u"DROP_DOWN_TYPE", u"DROP_DOWN_DATE_MONTH", u"DROP_DOWN_DATE_DAY", u"DROP_DOWN_DATE_YEAR"})
                 lists.push_back(ScreenRowsOf(d, name));
             points = ScreenRowsOf(d, u"EDIT_POINTS");
             ok = ScreenRowsOf(d, u"BUTTON_OK");
             whole = ScreenRowsOf(d, nullptr, true);
         }),
         EditorDialogDriver::Command(2)});
    ASSERT_EQ(lists.size(), 4u);
    ASSERT_GT(ok.bottom, ok.top);
    for (const ScreenRows& list : lists) {
        EXPECT_GT(list.bottom, list.top);
        EXPECT_LE(list.bottom, points.top) << "a list reaches over the points";
    }
    EXPECT_LT(whole.bottom - ok.bottom, 24) << "room left below the buttons";
}
