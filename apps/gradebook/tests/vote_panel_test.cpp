// The class and session panels over a gradebook of the test's own: their lines, their links'
// commands posted to the parent and the edits through the dialogs.
#include "GradebookModelTest.h"
#include "KSAAddSessionDlg.h"
#include "KSAVotePanels.h"
#include "kws/KWSWindowTable.h"

namespace {

class VotePanelTest : public GradebookModelTest {
protected:
    void SetUp() override
    {
        GradebookModelTest::SetUp();
        recorder.Listen(parent.Get());
    }
    void TearDown() override
    {
        recorder.Stop();
        GradebookModelTest::TearDown();
    }
    // The texts of the panel's items of `kind`, groups by title, in id order.
    static std::vector<std::u16string> Texts(const KSAInformationPanel& panel, int32_t kind)
    {
        std::vector<std::u16string> texts;
        for (int32_t id = 0; id < 64; ++id) {
            const KSA_PANEL_ITEM* item = panel.GetItem(id);
            if (item != nullptr && item->kind == kind) texts.push_back(item->text);
        }
        return texts;
    }
    static bool Shows(const std::u16string& rich, const std::u16string& plain)
    {
        return rich.find(plain) != std::u16string::npos;
    }
    static uint16_t Command(const char16_t* name) { return KDKWindowTable->GetCommandID(name); }

    CommandRecorder recorder;
};

} // namespace

TEST_F(VotePanelTest, AnEmptyClassShowsItsNameAndThreeLinks)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KSAClassPanel> panel;
    panel.Attach(new KSAClassPanel(parent.Get()));
    panel->SetClass(algebra.Get(), nullptr);
    std::vector<std::u16string> lines = Texts(*panel.Get(), KSA_PANEL_TEXT);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(Shows(lines[0], u"Algebra"));
    EXPECT_TRUE(Shows(lines[1], Text(u"STR_EDIT_CLASS")));
    EXPECT_TRUE(Shows(lines[2], Text(u"STR_ADD_STUDENT")));
    EXPECT_TRUE(Shows(lines[3], Text(u"STR_GENERATE_REPORT")));
    EXPECT_EQ(Texts(*panel.Get(), KSA_PANEL_GROUP), (std::vector<std::u16string>{Text(u"STR_CLASS"), Text(u"STR_ACTIONS")}));
    for (int32_t link : {panel->GetEditLink(), panel->GetAddStudentLink(), panel->GetReportLink()}) {
        const KSA_PANEL_ITEM* item = panel->GetItem(link);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->flags & KSA_PANEL_LINK, KSA_PANEL_LINK);
        EXPECT_TRUE(item->image.IsValid()) << link;
    }

    // Students and sessions; in the day view only the given day's sessions count.
    NewStudent(algebra.Get(), u"Ann", u"Lee");
    KDKPtr<KVMStudent> bob = NewStudent(algebra.Get(), u"Bob", u"Ray");
    KDKPtr<KVMSession> one, two, three;
    ASSERT_TRUE(algebra->CreateSession(u"A", 0, Day(2012, 3, 7), &one));
    ASSERT_TRUE(algebra->CreateSession(u"B", 0, Day(2012, 3, 7), &two));
    ASSERT_TRUE(algebra->CreateSession(u"C", 0, Day(2012, 3, 8), &three));
    panel->SetClass(algebra.Get(), nullptr);
    lines = Texts(*panel.Get(), KSA_PANEL_TEXT);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(Shows(lines[1], u"2 students"));
    EXPECT_TRUE(Shows(lines[2], u"3 activities"));
    KDKPtr<KOSList> day;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&day));
    day->AddTail(one.Get());
    day->AddTail(two.Get());
    panel->SetClass(algebra.Get(), day.Get());
    lines = Texts(*panel.Get(), KSA_PANEL_TEXT);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(Shows(lines[2], u"2 activities"));
    // One of each is counted in the singular.
    day->Remove(two.Get());
    ASSERT_TRUE(algebra->RemoveStudent(bob.Get()));
    panel->SetClass(algebra.Get(), day.Get());
    lines = Texts(*panel.Get(), KSA_PANEL_TEXT);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(Shows(lines[1], u"1 student")) << kpl::ToUtf8(lines[1]);
    EXPECT_FALSE(Shows(lines[1], u"1 students"));
    EXPECT_TRUE(Shows(lines[2], u"1 activity")) << kpl::ToUtf8(lines[2]);
    EXPECT_FALSE(Shows(lines[2], u"1 activities"));
}

TEST_F(VotePanelTest, ClassLinksPostTheMainWindowsCommandsAndEditTheName)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KSAClassPanel> panel;
    panel.Attach(new KSAClassPanel(parent.Get()));
    panel->SetClass(algebra.Get(), nullptr);
    panel->OnItemClicked(panel->GetAddStudentLink());
    panel->OnItemClicked(panel->GetReportLink());
    GradebookPump(50);
    ASSERT_NE(Command(u"BUTTON_ADD_STUDENT"), KWS_NO_COMMAND_ID);
    EXPECT_EQ(recorder.commands,
              (std::vector<uint16_t>{Command(u"BUTTON_ADD_STUDENT"), Command(u"MENU_ITEM_REPORT_CLASS")}));

    Drive(Text(u"STR_EDIT_CLASS"),
          {EditorDialogDriver::Type(u"EDIT_CLASS_NAME", u"Algebra II"), EditorDialogDriver::Command(1)},
          [&] { panel->OnItemClicked(panel->GetEditLink()); });
    KDKPtr<KOSString> name;
    ASSERT_TRUE(algebra->GetName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Algebra II");
}

TEST_F(VotePanelTest, ASessionShowsItsNameKindAndPointsAndEditingSetsWeightOne)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KVMSession> quiz;
    ASSERT_TRUE(algebra->CreateSession(u"Quiz", KSAAddSessionDlg::kHomework, Day(2012, 3, 7), &quiz));
    ASSERT_TRUE(quiz->SetPoints(7.125f));
    ASSERT_TRUE(quiz->SetWeight(3));
    KDKPtr<KSASessionPanel> panel;
    panel.Attach(new KSASessionPanel(parent.Get()));
    panel->SetSession(quiz.Get());
    const std::vector<std::u16string> lines = Texts(*panel.Get(), KSA_PANEL_TEXT);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(Shows(lines[0], u"Quiz (" + Text(u"STR_SESSION_TYPE_HOMEWORK") + u")"));
    EXPECT_TRUE(Shows(lines[1], Text(u"STR_POINTS") + u" 7.13"));
    const KSA_PANEL_ITEM* points = panel->GetItem(panel->GetEditLink() - 1);
    ASSERT_NE(points, nullptr);

    // OK without a change: name, type and points stay, the weight becomes 1.
    Drive(Text(u"STR_EDIT_SESSION"), {EditorDialogDriver::Command(1)}, [&] { panel->OnItemClicked(panel->GetEditLink()); });
    int32_t weight = 0;
    ASSERT_TRUE(quiz->GetWeight(&weight));
    EXPECT_EQ(weight, 1);
    KDKPtr<KOSString> name;
    ASSERT_TRUE(quiz->GetName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Quiz");
    float stored = 0;
    ASSERT_TRUE(quiz->GetPoints(&stored, nullptr));
    EXPECT_FLOAT_EQ(stored, 7.125f) << "points shown rounded and left alone keep their value";

    panel->OnItemClicked(panel->GetReportLink());
    GradebookPump(50);
    EXPECT_EQ(recorder.commands, std::vector<uint16_t>{Command(u"MENU_ITEM_REPORT_CLASS")});
}

TEST_F(VotePanelTest, ASessionWithQuestionsCountsThemOnAFactLineWithoutAnIcon)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KVMSession> quiz;
    ASSERT_TRUE(algebra->CreateSession(u"Quiz", 0, Day(2012, 3, 7), &quiz));
    for (int i = 0; i < 3; ++i) {
        KDKPtr<KVMQuestion> question;
        ASSERT_TRUE(quiz->CreateQuestion(2, &question));
    }
    KDKPtr<KSASessionPanel> panel;
    panel.Attach(new KSASessionPanel(parent.Get()));
    panel->SetSession(quiz.Get());
    std::vector<const KSA_PANEL_ITEM*> lines;
    for (int32_t id = 0; id < 64; ++id)
        if (const KSA_PANEL_ITEM* item = panel->GetItem(id); item != nullptr && item->kind == KSA_PANEL_TEXT)
            lines.push_back(item);
    ASSERT_EQ(lines.size(), 5u); // title, questions, points, two links
    EXPECT_TRUE(Shows(lines[1]->text, u"3 questions"));
    EXPECT_FALSE(lines[1]->image.IsValid());
    EXPECT_EQ(TextRgb(lines[1]), 0x000000u);
    EXPECT_TRUE(Shows(lines[2]->text, Text(u"STR_POINTS")));
}

namespace {

KDKPtr<KVMQuestion> NewQuestion(KVMSession* session, int32_t type, std::vector<std::u16string> answers, int32_t correct)
{
    KDKPtr<KVMQuestion> question;
    EXPECT_TRUE(session->CreateQuestion(type, &question));
    KDKPtr<KOSArray> list;
    EXPECT_TRUE(KDKObjectFactory->CreateArray(&list));
    for (const auto& answer : answers) {
        KDKPtr<KOSString> text;
        EXPECT_TRUE(KDKObjectFactory->CreateString(answer.c_str(), &text));
        list->Add(text.Get());
    }
    EXPECT_TRUE(question->SetAnswers(list.Get()));
    EXPECT_TRUE(question->SetCorrectAnswer(correct));
    return question;
}

} // namespace

TEST_F(VotePanelTest, AQuestionShowsItsAnswersRightAndWrongAndItsWeight)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KVMSession> quiz;
    ASSERT_TRUE(algebra->CreateSession(u"Quiz", 0, Day(2012, 3, 7), &quiz));
    KDKPtr<KVMQuestion> question = NewQuestion(quiz.Get(), 1, {u"True", u"False"}, 0x2);
    ASSERT_TRUE(question->SetText(u"Is it?"));
    ASSERT_TRUE(question->SetWeight(1.125f));
    KDKPtr<KSAQuestionPanel> panel;
    panel.Attach(new KSAQuestionPanel(parent.Get()));
    panel->SetQuestion(question.Get());
    std::vector<const KSA_PANEL_ITEM*> lines;
    for (int32_t id = 0; id < 64; ++id)
        if (const KSA_PANEL_ITEM* item = panel->GetItem(id); item != nullptr && item->kind == KSA_PANEL_TEXT)
            lines.push_back(item);
    ASSERT_EQ(lines.size(), 5u); // the text, T, F, the weight and the edit link
    EXPECT_TRUE(Shows(lines[0]->text, u"Is it?"));
    EXPECT_TRUE(Shows(lines[1]->text, u"True"));
    EXPECT_EQ(lines[1]->image.Get(), panel->GetAnswerImage(5));
    EXPECT_EQ(lines[1]->opacity, KSAQuestionPanel::kWrongOpacity) << "T is not correct";
    EXPECT_EQ(lines[2]->image.Get(), panel->GetAnswerImage(6));
    EXPECT_EQ(lines[2]->opacity, 255) << "F is correct";
    EXPECT_EQ(TextRgb(lines[1]), 0x5C5C5Cu) << "a wrong answer is grey";
    EXPECT_EQ(TextRgb(lines[2]), 0x000000u) << "the correct answer is black";
    ASSERT_NE(panel->GetAnswerImage(5), nullptr);
    EXPECT_TRUE(Shows(lines[3]->text, u"1.13"));
    EXPECT_EQ(panel->GetPictureItem(), -1);

    // Weight -1: no weight line.
    ASSERT_TRUE(question->SetWeight(-1.0f));
    panel->SetQuestion(question.Get());
    size_t texts = 0;
    for (int32_t id = 0; id < 64; ++id)
        if (const KSA_PANEL_ITEM* item = panel->GetItem(id); item != nullptr && item->kind == KSA_PANEL_TEXT) ++texts;
    EXPECT_EQ(texts, 4u);
}

TEST_F(VotePanelTest, EditingAQuestionKeepsItsCorrectAnswersAndThePictureOpensTheImageDialog)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KVMSession> quiz;
    ASSERT_TRUE(algebra->CreateSession(u"Quiz", 0, Day(2012, 3, 7), &quiz));
    KDKPtr<KVMQuestion> question = NewQuestion(quiz.Get(), 2, {u"red", u"green", u"blue", u"pink"}, 0xA);
    ASSERT_TRUE(question->SetWeight(1.0f));
    std::vector<uint32_t> pixels(40 * 20, 0xFF00FF00u);
    KDKPtr<KGSBitmapImage> picture;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(40, 20, pixels.data(), &picture));
    ASSERT_TRUE(question->SetImage(picture.Get()));
    KDKPtr<KSAQuestionPanel> panel;
    panel.Attach(new KSAQuestionPanel(parent.Get()));
    panel->SetQuestion(question.Get());
    ASSERT_NE(panel->GetPictureItem(), -1);
    EXPECT_EQ(panel->GetItem(panel->GetPictureItem())->flags & KSA_PANEL_LINK, KSA_PANEL_LINK);

    Drive(Text(u"STR_EDIT_QUESTION"), {EditorDialogDriver::Type(u"EDIT_QUESTION", u"Which two?"), EditorDialogDriver::Command(1)},
          [&] { panel->OnItemClicked(panel->GetEditLink()); });
    int32_t correct = 0;
    ASSERT_TRUE(question->GetCorrectAnswer(&correct));
    EXPECT_EQ(correct, 0xA);
    KDKPtr<KOSString> text;
    ASSERT_TRUE(question->GetText(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"Which two?");

    bool shown = false;
    Drive(u"", {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                   shown = EditorDialogDriver::Element<KWSWindow>(d, u"IMAGE_QUESTION_SCREENSHOT", IID_KWSWindow).IsValid();
                   d->EndModal(2);
               })},
          [&] { panel->OnItemClicked(panel->GetPictureItem()); });
    EXPECT_TRUE(shown);
}

TEST_F(VotePanelTest, TheClassPanelPaintsALightBlueBoxWithADarkBlueTitleAndBlueLinks)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KSAClassPanel> panel;
    panel.Attach(new KSAClassPanel(parent.Get()));
    panel->GetWindow()->SetVisible(true);
    panel->SetClass(algebra.Get(), nullptr);
    GradebookPump(30);
    const KSA_PANEL_ITEM* box = panel->GetItem(0);
    const KSA_PANEL_ITEM* link = panel->GetItem(panel->GetEditLink());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(box->kind, KSA_PANEL_GROUP);
    auto at = [&](float x, float y) { return Pixel(panel->GetWindow(), static_cast<int>(x), static_cast<int>(y)); };
    EXPECT_EQ(at(box->right - 4, box->top + 12), 0xFF005195u) << "the title bar";
    EXPECT_EQ(at(box->left + 4, box->bottom - 3), 0xFFD0EBFFu) << "the box";
    // Some pixel of the link's text, across its middle, is blue.
    bool blue = false;
    for (float x = link->left; x < link->right && !blue; ++x)
        for (float y = (link->top + link->bottom) / 2 - 1; y <= (link->top + link->bottom) / 2 + 1 && !blue; ++y) {
            const uint32_t p = at(x, y);
            const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            blue = b > 150 && r < 100 && g < 100;
        }
    EXPECT_TRUE(blue);
}
