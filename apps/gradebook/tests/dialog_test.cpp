// The gradebook's confirm-delete, picture and class dialogs, run as the teacher runs them: typed
// into, pressed, answered, over a gradebook of the test's own.
#include "GradebookModelTest.h"
#include "KSAAddClassDlg.h"
#include "KSAConfirmDeleteDlg.h"
#include "KSAImageDlg.h"
#include "kws/KWSWindowTable.h"

namespace {

using DialogTest = GradebookModelTest;

} // namespace

TEST_F(DialogTest, ConfirmDeleteAllowsOkOnlyForTheExactDeleteWord)
{
    const std::u16string word = Text(u"STR_DELETE");
    ASSERT_FALSE(word.empty());
    bool okWithSpace = true, okExact = false, okAtStart = true;
    std::u16string message;
    uint32_t result = 0;
    KSAConfirmDeleteDlg dialog(u"Delete the class Algebra?");
    Drive(Text(u"STR_GRADEBOOK_NAME"),
          {Enabled(u"BUTTON_OK", &okAtStart),
           EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
               message = EditorDialogDriver::TextOf(d, u"TEXT_WARNING_MESSAGE");
           }),
           EditorDialogDriver::Type(u"EDIT_CONFIRM_DELETE", word + u" "), Enabled(u"BUTTON_OK", &okWithSpace),
           // Return presses the default button's command: with OK off it must not confirm.
           EditorDialogDriver::Command(1), EditorDialogDriver::Shown(Text(u"STR_GRADEBOOK_NAME")),
           EditorDialogDriver::Type(u"EDIT_CONFIRM_DELETE", word), Enabled(u"BUTTON_OK", &okExact),
           EditorDialogDriver::Command(1)},
          [&] { result = dialog.DoModal(parent.Get()); });
    EXPECT_EQ(message, u"Delete the class Algebra?");
    EXPECT_FALSE(okAtStart);
    EXPECT_FALSE(okWithSpace);
    EXPECT_TRUE(okExact);
    EXPECT_EQ(result, 1u);

    KSAConfirmDeleteDlg cancelled(u"Delete?");
    Drive(Text(u"STR_GRADEBOOK_NAME"),
          {EditorDialogDriver::Type(u"EDIT_CONFIRM_DELETE", word), EditorDialogDriver::Command(2)},
          [&] { result = cancelled.DoModal(parent.Get()); });
    EXPECT_EQ(result, 2u);
}

TEST(GradebookImageFit, ScreenshotsAreShrunkToTheWindowNeverEnlargedAndCentred)
{
    const struct {
        float w, h, width, height;
        KOSRECT expected;
    } cases[] = {{100, 50, 400, 400, {150, 175, 250, 225}},
                 {800, 400, 400, 400, {0, 100, 400, 300}},
                 {400, 800, 400, 400, {100, 0, 300, 400}},
                 {400, 400, 400, 400, {0, 0, 400, 400}}};
    for (const auto& c : cases) {
        const KOSRECT r = KSAFitImage(c.w, c.h, c.width, c.height);
        EXPECT_FLOAT_EQ(r.left, c.expected.left) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.top, c.expected.top) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.right, c.expected.right) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.bottom, c.expected.bottom) << c.w << "x" << c.h;
    }
    const KOSRECT none = KSAFitImage(0, 50, 400, 400);
    EXPECT_EQ(none.right - none.left, 0.0f);
}

TEST_F(DialogTest, ThePictureIsPaintedCentredAndAClickOrEscapeCloses)
{
    // A red 100 x 50 picture in the 400 x 400 picture window.
    std::vector<uint32_t> red(100 * 50, 0xFFFF0000u);
    KDKPtr<KGSBitmapImage> image;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(100, 50, red.data(), &image));
    uint32_t centre = 0, outside = 0, surround = KDKWindowSystem->GetSystemColor(13);
    uint32_t result = 0;
    {
        KSAImageDlg dialog(image.Get());
        Drive(u"", {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                        KDKPtr<KWSWindow> picture =
                            EditorDialogDriver::Element<KWSWindow>(d, u"IMAGE_QUESTION_SCREENSHOT", IID_KWSWindow);
                        if (!picture.IsValid()) return;
                        float w = 0, h = 0;
                        picture->GetClientSize(&w, &h);
                        EXPECT_EQ(w, 400);
                        EXPECT_EQ(h, 400);
                        centre = Pixel(picture.Get(), 200, 200);
                        outside = Pixel(picture.Get(), 140, 200);
                    }),
                    // A click anywhere over the dialog.
                    EditorDialogDriver::Do([&](KWSModalDialogWindow* d) { dialog.OnMouseUp(d, 2, 10, 10, 0); })},
              [&] { result = dialog.DoModal(parent.Get()); });
    }
    EXPECT_EQ(centre & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(outside & 0xFFFFFF, surround & 0xFFFFFF);
    EXPECT_EQ(result, 1u);

    KSAImageDlg escaped(image.Get());
    Drive(u"",
          {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) { escaped.OnKeyUp(d, 20); }),
           EditorDialogDriver::Shown(u""),
           EditorDialogDriver::Do([&](KWSModalDialogWindow* d) { escaped.OnKeyUp(d, 71); })},
          [&] { result = escaped.DoModal(parent.Get()); });
    EXPECT_EQ(result, 2u) << "Escape closes, another key does not";
}

TEST_F(DialogTest, ClassNamesMustHoldMoreThanSpacesAndKeepTheirSpaces)
{
    bool okBlank = true, okLetter = false;
    uint32_t result = 0;
    KSAAddClassDlg dialog(Text(u"STR_ADD_CLASS").c_str());
    Drive(Text(u"STR_ADD_CLASS"),
          {EditorDialogDriver::Type(u"EDIT_CLASS_NAME", u"   "), Enabled(u"BUTTON_OK", &okBlank),
           EditorDialogDriver::Type(u"EDIT_CLASS_NAME", u" a"), Enabled(u"BUTTON_OK", &okLetter),
           EditorDialogDriver::Command(1)},
          [&] { result = dialog.DoModal(parent.Get()); });
    EXPECT_FALSE(okBlank);
    EXPECT_TRUE(okLetter);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(std::u16string(dialog.GetClassName().GetBuffer()), u" a");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DialogTest, ADuplicateClassNameIsRefusedButEditingKeepsItsOwnName)
{
    NewClass(u"Algebra");
    // Adding a second Algebra: the error, the dialog stays open until cancelled.
    uint32_t result = 0;
    KSAAddClassDlg adding(Text(u"STR_ADD_CLASS").c_str());
    adding.SetClassName(u"Geometry");
    std::u16string shownName;
    Drive(Text(u"STR_ADD_CLASS"),
          {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) { shownName = EditorDialogDriver::TextOf(d, u"EDIT_CLASS_NAME"); }),
           EditorDialogDriver::Type(u"EDIT_CLASS_NAME", u"Algebra"), EditorDialogDriver::Command(1),
           EditorDialogDriver::Until([&] { return !boxes.empty(); }), EditorDialogDriver::Shown(Text(u"STR_ADD_CLASS")),
           EditorDialogDriver::Command(2)},
          [&] { result = adding.DoModal(parent.Get()); });
    EXPECT_EQ(shownName, u"Geometry");
    EXPECT_EQ(result, 2u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Text(u"STR_GRADEBOOK_NAME"));
    EXPECT_EQ(boxes[0].text, Text(u"STR_ERROR_CLASS_EXISTS"));
    EXPECT_EQ(std::u16string(adding.GetClassName().GetBuffer()), u"Geometry") << "cancel keeps the caller's name";

    // Editing Algebra and keeping its name is accepted at once; the OK button reads STR_OK.
    boxes.clear();
    KSAAddClassDlg editing(Text(u"STR_EDIT_CLASS").c_str());
    editing.SetClassName(u"Algebra");
    std::u16string okText;
    Drive(Text(u"STR_EDIT_CLASS"),
          {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) { okText = EditorDialogDriver::TextOf(d, u"BUTTON_OK"); }),
           EditorDialogDriver::Type(u"EDIT_CLASS_NAME", u"Algebra"), EditorDialogDriver::Command(1)},
          [&] { result = editing.DoModal(parent.Get()); });
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(okText, Text(u"STR_OK"));

    // Renaming another class to Algebra in edit mode is refused like adding.
    KSAAddClassDlg renaming(Text(u"STR_EDIT_CLASS").c_str());
    renaming.SetClassName(u"Botany");
    Drive(Text(u"STR_EDIT_CLASS"),
          {EditorDialogDriver::Type(u"EDIT_CLASS_NAME", u"Algebra"), EditorDialogDriver::Command(1),
           EditorDialogDriver::Until([&] { return !boxes.empty(); }), EditorDialogDriver::Shown(Text(u"STR_EDIT_CLASS")),
           EditorDialogDriver::Command(2)},
          [&] { result = renaming.DoModal(parent.Get()); });
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(DialogTest, ClassHelpTopicFollowsTheCaption)
{
    const struct {
        std::u16string caption;
        std::vector<std::u16string> topics;
    } cases[] = {{Text(u"STR_ADD_CLASS"), {u"kavraVote/Using the Gradebook/Setting Up Gradebook/Creating a Class.htm"}},
                 {Text(u"STR_EDIT_CLASS"), {u"CSH/Edit Class Dialog.htm"}},
                 {u"Another", {}}};
    for (const auto& c : cases) {
        help.topics.clear();
        KSAAddClassDlg dialog(c.caption.c_str());
        uint32_t result = 0;
        Drive(c.caption, {EditorDialogDriver::Command(4), EditorDialogDriver::Command(2)},
              [&] { result = dialog.DoModal(parent.Get()); });
        EXPECT_EQ(result, 2u);
        EXPECT_EQ(help.topics, c.topics) << kpl::ToUtf8(c.caption);
    }
}

TEST_F(DialogTest, AMissingLayoutEndsWithCancelAtOnce)
{
    KWSModalDialogWindow* window = nullptr;
    EXPECT_EQ(KSARunGradebookDialog(u"LAYOUT_NOT_THERE", KSA_GRADEBOOK_DIALOG_STYLE, window, nullptr, parent.Get()), 2u);
    EXPECT_EQ(window, nullptr);
    // No window table at all.
    KDKPtr<KWSWindowTable> own = KDKWindowTable;
    KDKWindowTable.Release();
    KSAAddClassDlg dialog(Text(u"STR_ADD_CLASS").c_str());
    dialog.SetClassName(u"Kept");
    EXPECT_EQ(dialog.DoModal(parent.Get()), 2u);
    KSAConfirmDeleteDlg confirm(u"x");
    EXPECT_EQ(confirm.DoModal(parent.Get()), 2u);
    KDKWindowTable = own.Get();
    EXPECT_EQ(std::u16string(dialog.GetClassName().GetBuffer()), u"Kept");
}
