// The question dialog run as the teacher runs it: the weight's text, the type's rows and the
// correct answers, and what OK hands back.
#include <fstream>

#include "GradebookModelTest.h"
#include "KDKHelpServiceImpl.h"
#include "KSAAddQuestionDlg.h"
#include "TestEnvironment.h"

namespace {

class QuestionDialogTest : public GradebookModelTest {
protected:
    // A multiple-choice question with answers "a1" to "aN".
    static void Fill(KSAAddQuestionDlg& dialog, int32_t type, uint32_t count, uint32_t bits)
    {
        dialog.question = u"Which?";
        dialog.type = type;
        dialog.correctBits = bits;
        dialog.weight = 1;
        for (uint32_t i = 1; i <= count; ++i) {
            KDKString text;
            text.Format(u"a%d", static_cast<int>(i));
            dialog.answers.push_back(text);
        }
    }
    uint32_t Run(KSAAddQuestionDlg& dialog, std::vector<EditorDialogStep> steps)
    {
        uint32_t result = 0;
        Drive(Text(u"STR_EDIT_QUESTION"), std::move(steps), [&] { result = dialog.DoModal(parent.Get()); });
        return result;
    }
    // Chooses the type code `code` in the drop-down.
    static EditorDialogStep Choose(KSAAddQuestionDlg& dialog, const char16_t* code)
    {
        return EditorDialogDriver::Do([&dialog, code](KWSModalDialogWindow* d) {
            auto list = EditorDialogDriver::Element<KWSListWindow>(d, u"DROP_DOWN_QUESTION_TYPE", IID_KWSListWindow);
            if (!list.IsValid()) return;
            for (uint16_t i = 0; i < list->GetItemCount(); ++i) {
                KDKPtr<KOSString> text;
                if (list->GetItemText(list->GetItemID(i), &text) && text.IsValid() &&
                    std::u16string(text->GetBuffer()) == code)
                    list->SetSelectedItem(list->GetItemID(i));
            }
            dialog.OnSelectionChanged(list.Get());
        });
    }
    // Presses the correct-answer button of `row` (from 1).
    static EditorDialogStep Press(KSAAddQuestionDlg& dialog, int row)
    {
        return EditorDialogDriver::Do([&dialog, row](KWSModalDialogWindow* d) {
            const std::u16string name = u"BUTTON_ANSWER_" + std::u16string(1, static_cast<char16_t>(u'0' + row));
            auto button = EditorDialogDriver::Element<KWSButtonWindow>(d, name.c_str(), IID_KWSButtonWindow);
            if (!button.IsValid()) return;
            // A click on a picture button sends its command; the dialog sets the checked state.
            dialog.OnCommand(d, button->GetCommandID());
        });
    }
    // The checked state ("1"/"0") and visibility ("v"/"-") of the five answer buttons.
    static EditorDialogStep Rows(std::string* out)
    {
        return EditorDialogDriver::Do([out](KWSModalDialogWindow* d) {
            out->clear();
            for (int row = 1; row <= 5; ++row) {
                const std::u16string name = u"BUTTON_ANSWER_" + std::u16string(1, static_cast<char16_t>(u'0' + row));
                auto button = EditorDialogDriver::Element<KWSButtonWindow>(d, name.c_str(), IID_KWSButtonWindow);
                *out += !button.IsValid() ? "?" : button->IsChecked() ? "1" : "0";
                *out += button.IsValid() && button->IsVisible() ? "v" : "-";
            }
        });
    }
    static std::vector<std::u16string> Answers(const KSAAddQuestionDlg& dialog)
    {
        std::vector<KDKString> texts;
        EXPECT_TRUE(dialog.GetAnswers(&texts));
        std::vector<std::u16string> out;
        for (const KDKString& t : texts) out.push_back(t.GetBuffer());
        return out;
    }
};

} // namespace

TEST_F(QuestionDialogTest, TheWeightTakesDigitsAndOnePoint)
{
    const struct {
        const char16_t* typed;
        const char16_t* shown;
        bool ok;
    } cases[] = {{u".", u".", false}, {u"1.", u"1.", true}, {u".5", u".5", true}, {u"", u"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.typed));
        KSAAddQuestionDlg dialog(Text(u"STR_EDIT_QUESTION").c_str());
        Fill(dialog, KSAAddQuestionDlg::kMultipleChoice, 3, 1);
        bool ok = !c.ok;
        std::u16string shown;
        EXPECT_EQ(Run(dialog, {EditorDialogDriver::Type(u"EDIT_WEIGHT", c.typed), Enabled(u"BUTTON_OK", &ok),
                               EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                                   shown = EditorDialogDriver::TextOf(d, u"EDIT_WEIGHT");
                               }),
                               EditorDialogDriver::Command(2)}),
                  2u);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(shown, c.shown);
    }
    // A weight of 3 shows as 3.00; a second point cannot be typed; OK keeps the number.
    KSAAddQuestionDlg dialog(Text(u"STR_EDIT_QUESTION").c_str());
    Fill(dialog, KSAAddQuestionDlg::kMultipleChoice, 3, 1);
    dialog.weight = 3;
    std::u16string first, second;
    EXPECT_EQ(Run(dialog, {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                               first = EditorDialogDriver::TextOf(d, u"EDIT_WEIGHT");
                           }),
                           EditorDialogDriver::Type(u"EDIT_WEIGHT", u"1.5"),
                           EditorDialogDriver::Type(u"EDIT_WEIGHT", u"1.5."),
                           EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                               second = EditorDialogDriver::TextOf(d, u"EDIT_WEIGHT");
                           }),
                           EditorDialogDriver::Command(1)}),
              1u);
    EXPECT_EQ(first, u"3.00");
    EXPECT_EQ(second, u"1.5");
    EXPECT_FLOAT_EQ(dialog.weight, 1.5f);
}

TEST_F(QuestionDialogTest, CorrectAnswersAreShownAndKept)
{
    // True/false with the second answer correct.
    {
        KSAAddQuestionDlg dialog(Text(u"STR_EDIT_QUESTION").c_str());
        Fill(dialog, KSAAddQuestionDlg::kTrueFalse, 2, 0x2);
        std::string rows;
        EXPECT_EQ(Run(dialog, {Rows(&rows), EditorDialogDriver::Command(1)}), 1u);
        EXPECT_EQ(rows, "0v1v0-0-0-");
        EXPECT_EQ(dialog.correctBits, 0x2u);
        EXPECT_EQ(dialog.type, KSAAddQuestionDlg::kTrueFalse);
    }
    // Answers 2 and 4 correct, as the notebook stores them: an edit of the text alone keeps both.
    {
        KSAAddQuestionDlg dialog(Text(u"STR_EDIT_QUESTION").c_str());
        Fill(dialog, KSAAddQuestionDlg::kMultipleChoice, 5, 0xA);
        std::string rows;
        EXPECT_EQ(Run(dialog, {Rows(&rows), EditorDialogDriver::Type(u"EDIT_QUESTION", u"Which two?"),
                               EditorDialogDriver::Command(1)}),
                  1u);
        EXPECT_EQ(rows, "0v1v0v1v0v");
        EXPECT_EQ(dialog.correctBits, 0xAu);
        EXPECT_EQ(std::u16string(dialog.question.GetBuffer()), u"Which two?");
    }
    // A press leaves the pressed answer the only correct one.
    {
        KSAAddQuestionDlg dialog(Text(u"STR_EDIT_QUESTION").c_str());
        Fill(dialog, KSAAddQuestionDlg::kMultipleChoice, 5, 0xA);
        std::string rows;
        EXPECT_EQ(Run(dialog, {Press(dialog, 3), Rows(&rows), EditorDialogDriver::Command(1)}), 1u);
        EXPECT_EQ(rows, "0v0v1v0v0v");
        EXPECT_EQ(dialog.correctBits, 0x4u);
    }
}

TEST_F(QuestionDialogTest, TheAnswerButtonsShowTheirLettersGreyUntilChecked)
{
    // Whether any pixel of the button of `row` (from 1) is coloured (the green disc) rather than grey.
    const auto coloured = [this](KWSModalDialogWindow* d, int row) {
        const std::u16string name = u"BUTTON_ANSWER_" + std::u16string(1, static_cast<char16_t>(u'0' + row));
        auto button = EditorDialogDriver::Element<KWSButtonWindow>(d, name.c_str(), IID_KWSButtonWindow);
        if (!button.IsValid()) return false;
        float width = 0, height = 0;
        button->GetClientSize(&width, &height);
        for (int y = 0; y < static_cast<int>(height); y += 2)
            for (int x = 0; x < static_cast<int>(width); x += 2) {
                const uint32_t p = Pixel(button.Get(), x, y);
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                if (g - r > 40 && g - b > 40) return true;
            }
        return false;
    };
    // True/false with F correct; then T pressed.
    KSAAddQuestionDlg dialog(Text(u"STR_EDIT_QUESTION").c_str());
    Fill(dialog, KSAAddQuestionDlg::kTrueFalse, 2, 0x2);
    bool before[2] = {}, after[2] = {};
    EXPECT_EQ(Run(dialog, {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                               before[0] = coloured(d, 1);
                               before[1] = coloured(d, 2);
                           }),
                           Press(dialog, 1), EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                               after[0] = coloured(d, 1);
                               after[1] = coloured(d, 2);
                           }),
                           EditorDialogDriver::Command(1)}),
              1u);
    EXPECT_FALSE(before[0]) << "T unchecked: grey";
    EXPECT_TRUE(before[1]) << "F checked: its picture";
    EXPECT_TRUE(after[0]);
    EXPECT_FALSE(after[1]);
    EXPECT_EQ(dialog.correctBits, 0x1u);
}

TEST_F(QuestionDialogTest, TheTypeShowsItsRowsAndTheAnswersAreRemembered)
{
    KSAAddQuestionDlg dialog(Text(u"STR_EDIT_QUESTION").c_str());
    Fill(dialog, KSAAddQuestionDlg::kMultipleChoice, 5, 0x1);
    std::string abc, restored;
    std::u16string third;
    ScreenRows type, firstAnswer;
    EXPECT_EQ(Run(dialog, {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                               type = ScreenRowsOf(d, u"DROP_DOWN_QUESTION_TYPE");
                               firstAnswer = ScreenRowsOf(d, u"BUTTON_ANSWER_1");
                           }),
                           Choose(dialog, u"ABC"), Rows(&abc), Choose(dialog, u"AB"), Choose(dialog, u"ABCDE"),
                           Rows(&restored), EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                               third = EditorDialogDriver::TextOf(d, u"EDIT_ANSWER_3");
                           }),
                           EditorDialogDriver::Type(u"EDIT_ANSWER_2", u""), Choose(dialog, u"ABC"),
                           EditorDialogDriver::Command(1)}),
              1u);
    EXPECT_GT(type.bottom, type.top);
    EXPECT_LE(type.bottom, firstAnswer.top) << "the type's list reaches over the answers";
    EXPECT_EQ(abc, "1v0v0v0-0-");
    EXPECT_EQ(restored.substr(4), "0v0v0v");
    EXPECT_EQ(third, u"a3");
    EXPECT_EQ(Answers(dialog), (std::vector<std::u16string>{u"a1", u"a2", u"a3"})) << "answer 2 keeps its text";
    EXPECT_EQ(dialog.correctBits, 0x1u);
    EXPECT_EQ(dialog.GetTypeItemCount(), 0u) << "the type items' ids are given back";

    // An unknown type: no type chosen, no rows, and no correct answer stored.
    KSAAddQuestionDlg unknown(Text(u"STR_EDIT_QUESTION").c_str());
    Fill(unknown, 3, 4, 0x3);
    std::string rows;
    uint16_t selected = 1;
    EXPECT_EQ(Run(unknown, {Rows(&rows), EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                                auto list = EditorDialogDriver::Element<KWSListWindow>(d, u"DROP_DOWN_QUESTION_TYPE",
                                                                                       IID_KWSListWindow);
                                selected = list.IsValid() ? list->GetSelectedCount() : 9;
                            }),
                            EditorDialogDriver::Command(1)}),
              1u);
    EXPECT_EQ(rows, "0-0-0-0-0-");
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(unknown.correctBits, 0u);
    EXPECT_TRUE(Answers(unknown).empty());
}

TEST_F(QuestionDialogTest, HelpShowsTheQuestionTopic)
{
    KSAAddQuestionDlg dialog(Text(u"STR_EDIT_QUESTION").c_str());
    Fill(dialog, KSAAddQuestionDlg::kMultipleChoice, 2, 1);
    EXPECT_EQ(Run(dialog, {EditorDialogDriver::Command(4), EditorDialogDriver::Command(2)}), 2u);
    EXPECT_EQ(help.topics,
              std::vector<std::u16string>{u"kavraVote/Using the Gradebook/Modifying the Gradebook/Editing Questions.htm"});
}

TEST_F(QuestionDialogTest, TheHelpTopicReachesTheDesktopOpenerThroughTheHelpService)
{
    // The installation's help service over a help folder holding the topic, and a recording
    // opener first on PATH: each argument on a line of <folder>/opened.
    const std::string folder = ::testing::TempDir() + "gradebook-help." + std::to_string(getpid()) + "/";
    const std::string topic = "kavraVote/Using the Gradebook/Modifying the Gradebook/Editing Questions.htm";
    RemoveTestTree(folder);
    std::filesystem::create_directories(folder + "help/" + topic.substr(0, topic.rfind('/')));
    std::ofstream(folder + "help/" + topic) << "<html></html>";
    std::filesystem::create_directories(folder + "bin");
    std::ofstream(folder + "bin/xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \""
                                           << folder << "opened\"\n";
    std::filesystem::permissions(folder + "bin/xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const EnvGuard opener("PATH", folder + "bin:" + (path != nullptr ? path : ""));
    auto* service = new KDKHelpServiceImpl(folder + "help");
    KDKHelpSystem = service;
    service->Release();

    KSAAddQuestionDlg dialog(Text(u"STR_EDIT_QUESTION").c_str());
    Fill(dialog, KSAAddQuestionDlg::kMultipleChoice, 2, 1);
    EXPECT_EQ(Run(dialog, {EditorDialogDriver::Command(4), EditorDialogDriver::Command(2)}), 2u);
    std::vector<std::string> opened;
    for (int i = 0; i < 300 && opened.empty(); ++i) {
        std::ifstream in(folder + "opened");
        for (std::string line; std::getline(in, line);) opened.push_back(line);
        if (opened.empty()) GradebookPump(10);
    }
    EXPECT_EQ(opened, std::vector<std::string>{folder + "help/" + topic});
    RemoveTestTree(folder);
}
