// The set-answer dialog on the headless display: its radio buttons per question type, the weight
// edit's limit, the OK check of the weight and the answer chosen, and the set-answer button that
// writes the result into the current slide.
#include "EditorDialogDriver.h"
#include "KVMQuestionSlides.h"
#include "KVMSetAnswerDlg.h"
#include "SlideAddinTest.h"
#include "kpl/controls.h"
#include "kpl/msgbox.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSTextWindow.h"

namespace {

class SetAnswerDialog : public SlideAddinTest {
protected:
    void SetUp() override
    {
        SlideAddinTest::SetUp();
        kpl::SetMessageBoxScript([this](const kpl::MessageBoxRequest& request) {
            boxes.push_back(request.text);
            return static_cast<int>(kpl::IDOK);
        });
    }
    void TearDown() override
    {
        kpl::SetMessageBoxScript({});
        SlideAddinTest::TearDown();
    }
    static EditorDialogStep InFront() { return EditorDialogDriver::Shown(ResourceText(u"STR_ANSWER_SET")); }
    // Checks the radio button of letter slot `i`.
    static EditorDialogStep Pick(KVMSetAnswerDlg* dialog, int i)
    {
        return EditorDialogDriver::Do([dialog, i](KWSModalDialogWindow*) {
            KDKPtr<KWSButtonWindow> radio;
            ASSERT_NE(dialog->RadioButton(i), nullptr);
            dialog->RadioButton(i)->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&radio));
            ASSERT_TRUE(radio.IsValid());
            radio->SetChecked(true);
        });
    }
    // The text a window shows; "-" for none.
    static std::u16string Shown(KWSWindow* window)
    {
        KDKPtr<KWSTextWindow> text;
        KDKPtr<KOSString> shown;
        if (window == nullptr || !window->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&text)) ||
            !text.IsValid() || !text->GetWindowText(&shown) || !shown.IsValid())
            return u"-";
        return shown->GetBuffer();
    }
    static bool IsChecked(KVMSetAnswerDlg& dialog, int i)
    {
        KDKPtr<KWSButtonWindow> radio;
        return dialog.RadioButton(i) != nullptr &&
               dialog.RadioButton(i)->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&radio)) &&
               radio.IsValid() && radio->IsChecked();
    }

    std::vector<std::u16string> boxes;
};

} // namespace

TEST_F(SetAnswerDialog, EachTypeShowsItsLettersAndTheStoredAnswerChecked)
{
    struct Case {
        std::u16string type, correct;
        std::vector<std::u16string> texts; // slots A..E, T, F; "-" where there is no button
        int checked;
    };
    const std::u16string t = ResourceText(u"STR_ANSWER_T"), f = ResourceText(u"STR_ANSWER_F");
    const Case cases[] = {
        {u"ABC", u"B", {u"A", u"B", u"C", u"-", u"-", u"-", u"-"}, 1},
        {u"ABCDE", u"", {u"A", u"B", u"C", u"D", u"E", u"-", u"-"}, -1},
        {u"TF", u"F", {u"-", u"-", u"-", u"-", u"-", t, f}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type.begin(), c.type.end()));
        KVMSetAnswerDlg dialog(c.type, u"1", c.correct, nullptr);
        std::vector<std::u16string> texts;
        std::vector<bool> checked;
        EditorDialogDriver driver({InFront(), EditorDialogDriver::Do([&](KWSModalDialogWindow*) {
                                       for (int i = 0; i < KVMSetAnswerDlg::kLetters; ++i) {
                                           texts.push_back(Shown(dialog.RadioButton(i)));
                                           checked.push_back(IsChecked(dialog, i));
                                       }
                                   }),
                                   EditorDialogDriver::Command(2)});
        EXPECT_EQ(dialog.Run(), 2u);
        EXPECT_EQ(texts, c.texts);
        for (int i = 0; i < static_cast<int>(checked.size()); ++i) EXPECT_EQ(checked[i], i == c.checked) << i;
    }
}

TEST_F(SetAnswerDialog, TheWeightDecidesHowTheDialogEnds)
{
    struct Case {
        std::u16string typed;
        uint32_t result;
        size_t errors;
    };
    // An invalid weight keeps the dialog open after the message: the test then cancels it.
    const Case cases[] = {{u"250", 1, 0}, {u"", 2, 0}, {u"-1", 2, 1}, {u"1.5", 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        boxes.clear();
        KVMSetAnswerDlg dialog(u"ABCD", u"1", u"", nullptr);
        std::vector<EditorDialogStep> steps{InFront(), Pick(&dialog, 3),
                                            EditorDialogDriver::Type(u"EDIT_QUESTION_WEIGHT_NAME", c.typed),
                                            EditorDialogDriver::Command(1)};
        if (c.errors != 0) {
            steps.push_back(EditorDialogDriver::Until([this] { return !boxes.empty(); }));
            steps.push_back(EditorDialogDriver::Command(2));
        }
        EditorDialogDriver driver(std::move(steps));
        EXPECT_EQ(dialog.Run(), c.result);
        ASSERT_EQ(boxes.size(), c.errors);
        if (c.errors != 0) {
            EXPECT_EQ(boxes[0], ResourceText(u"STR_ERROR_SET_WEIGHT"));
        }
        if (c.result == 1) {
            EXPECT_EQ(dialog.CorrectAnswer(), u"D");
            EXPECT_EQ(dialog.Weight(), c.typed);
        }
    }
}

TEST_F(SetAnswerDialog, AFourthDigitCannotBeTyped)
{
    KVMSetAnswerDlg dialog(u"AB", u"12", u"A", nullptr);
    int32_t limit = 0;
    std::u16string shown;
    EditorDialogDriver driver(
        {InFront(), EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
             KDKPtr<KWSEditWindow> edit =
                 EditorDialogDriver::Element<KWSEditWindow>(d, u"EDIT_QUESTION_WEIGHT_NAME", IID_KWSEditWindow);
             ASSERT_TRUE(edit.IsValid());
             limit = edit->GetTextLimit();
             shown = EditorDialogDriver::TextOf(d, u"EDIT_QUESTION_WEIGHT_NAME");
             // The user types two more digits at the end of "12".
             edit->SetFocus();
             const kpl::HWND focus = kpl::GetFocus();
             ASSERT_NE(focus, nullptr);
             ASSERT_EQ(kpl::GetWindowTextLength(focus), 2);
             kpl::SendMessage(focus, kpl::EM_SETSEL, 2, 2);
             kpl::SendMessage(focus, kpl::WM_CHAR, u'3', 1);
             kpl::SendMessage(focus, kpl::WM_CHAR, u'4', 1);
         }),
         EditorDialogDriver::Command(1)});
    EXPECT_EQ(dialog.Run(), 1u);
    EXPECT_EQ(limit, 3);
    EXPECT_EQ(shown, u"12");
    EXPECT_EQ(dialog.Weight(), u"123");
    EXPECT_EQ(dialog.CorrectAnswer(), u"A");
}

TEST_F(SetAnswerDialog, TheSetAnswerButtonWritesTheResultIntoTheCurrentSlide)
{
    const auto slide = Insert(KVMAddinButton::InsertABC);
    ASSERT_NE(slide, nullptr);
    {
        EditorDialogDriver driver({InFront(), EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                                       KDKPtr<KWSButtonWindow> radio;
                                       KDKPtr<KWSWindow> found;
                                       // The third radio button: C.
                                       int seen = 0;
                                       for (uint32_t i = 0; i < d->GetElementCount(); ++i) {
                                           KDKPtr<KWSWindow> element;
                                           if (d->GetElementAt(i, &element) && element.IsValid() &&
                                               element->QueryInterface(&IID_KWSButtonWindow,
                                                                       reinterpret_cast<void**>(&radio)) &&
                                               radio.IsValid()) {
                                               if (Shown(element.Get()) == u"C") {
                                                   radio->SetChecked(true);
                                                   ++seen;
                                               }
                                           }
                                           radio.Release();
                                       }
                                       ASSERT_EQ(seen, 1);
                                   }),
                                   EditorDialogDriver::Type(u"EDIT_QUESTION_WEIGHT_NAME", u"5"),
                                   EditorDialogDriver::Command(1)});
        plugin->OnButtonClick(KVMAddinButton::SetAnswer);
    }
    EXPECT_EQ(slide->GetTag(KVM_TAG_CORRECT_ANSWER), u"C");
    EXPECT_EQ(slide->GetTag(KVM_TAG_QUESTION_WEIGHT), u"5");
    // Cancelled, nothing is written; without a current slide nothing opens.
    {
        EditorDialogDriver driver({InFront(), EditorDialogDriver::Type(u"EDIT_QUESTION_WEIGHT_NAME", u"9"),
                                   EditorDialogDriver::Command(2)});
        plugin->OnButtonClick(KVMAddinButton::SetAnswer);
    }
    EXPECT_EQ(slide->GetTag(KVM_TAG_QUESTION_WEIGHT), u"5");
    host.selectedSlides.clear();
    plugin->OnButtonClick(KVMAddinButton::SetAnswer);
    EXPECT_EQ(slide->GetTag(KVM_TAG_QUESTION_WEIGHT), u"5");
}
