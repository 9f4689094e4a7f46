// The grid settings dialog run by the document manager's command: the spacing's range and how
// its text is read, the check boxes in and out, and the editor-wide settings only when asked.
#include <string>

#include "DialogsTest.h"
#include "dialogs/KSAGridSettingsDlg.h"

namespace {

class GridDialogTest : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        Make(0);
    }
    std::u16string Title() const { return KOMResourceString(u"STR_GRID_SETTINGS"); }
    // Runs the grid command with `steps` after the dialog is shown.
    void RunGrid(std::vector<EditorDialogStep> steps)
    {
        steps.insert(steps.begin(), EditorDialogDriver::Shown(Title()));
        EditorDialogDriver driver(std::move(steps));
        EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_GRID_DIALOG, nullptr));
    }
};

} // namespace

TEST(GridSpacingText, IsReadAsPercentDIntoAnUnsignedNumber)
{
    const struct {
        const char16_t* text;
        uint32_t value;
    } cases[] = {{u"25", 25},          {u"25abc", 25},     {u"  7", 7},           {u"+12", 12},
                 {u"abc", 0},          {u"", 0},           {u"-5", 0xFFFFFFFBu},  {u"1000", 1000},
                 {u"4294967297", 0xFFFFFFFFu}, {u"0010", 10}};
    for (const auto& c : cases) EXPECT_EQ(KSAReadGridSpacing(c.text), c.value) << kpl::ToUtf8(c.text);
    EXPECT_EQ(KSAReadGridSpacing(nullptr), 0u);
}

TEST_F(GridDialogTest, SpacingsOutsideOneToAThousandAreRefusedAndTheDialogStaysOpen)
{
    const uint32_t before = manager->GetGridSpacing();
    const struct {
        const char16_t* text;
        bool accepted;
        uint32_t spacing;
    } cases[] = {{u"1001", false, 0}, {u"0", false, 0}, {u"-5", false, 0}, {u"", false, 0},
                 {u"4294967297", false, 0}, {u"1000", true, 1000}, {u"25abc", true, 25}, {u"1", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.text));
        boxes.clear();
        std::vector<EditorDialogStep> steps = {EditorDialogDriver::Type(u"EDIT_GRID_SPACING", c.text),
                                               EditorDialogDriver::Command(1)};
        if (!c.accepted) {
            // The message, then the dialog is still there to be cancelled.
            steps.push_back(EditorDialogDriver::Until([&] { return !boxes.empty(); }));
            steps.push_back(EditorDialogDriver::Shown(Title()));
            steps.push_back(EditorDialogDriver::Command(2));
        }
        RunGrid(steps);
        if (c.accepted) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(manager->GetGridSpacing(), c.spacing);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, u"Lesson");
            KDKString expected;
            expected.Format(KOMResourceString(u"STR_GRID_SIZE_GENERAL_ERROR").c_str(), 1, 1000);
            EXPECT_EQ(boxes[0].text, expected.GetBuffer());
            EXPECT_NE(boxes[0].text.find(u"1000"), std::u16string::npos);
            EXPECT_EQ(boxes[0].type & 0xF, kpl::MB_OK);
            EXPECT_EQ(manager->GetGridSpacing(), before) << "cancel keeps the manager's spacing";
        }
    }
}

TEST_F(GridDialogTest, TheBoxesShowTheManagersSettingsAndOnlyTheSaveBoxReachesTheEditorsSettings)
{
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    const uint32_t editorSpacing = settings->GetGridSpacing();
    const bool snap = manager->GetSnapToGrid(), angle = manager->GetSnapToAngle();
    bool shown[4] = {};
    std::u16string spacingText;
    // Each run flips the three setting boxes; the second also keeps them for the editor.
    for (bool save : {false, true}) {
        SCOPED_TRACE(save);
        const bool display = manager->GetDisplayGrid();
        const uint32_t spacing = save ? 40 : 30;
        RunGrid({EditorDialogDriver::Do([&](KWSModalDialogWindow* dialog) {
                     const char16_t* names[] = {u"CHECK_BOX_SNAP_TO_GRID", u"CHECK_BOX_SNAP_TO_ANGLE",
                                                u"CHECK_BOX_DISPLAY_GRID", u"CHECK_BOX_SAVE_SETTINGS"};
                     for (int i = 0; i < 4; ++i) {
                         auto box = EditorDialogDriver::Element<KWSButtonWindow>(dialog, names[i], IID_KWSButtonWindow);
                         shown[i] = box.IsValid() && box->IsChecked();
                     }
                     spacingText = EditorDialogDriver::TextOf(dialog, u"EDIT_GRID_SPACING");
                 }),
                 EditorDialogDriver::Check(u"CHECK_BOX_SNAP_TO_GRID", !manager->GetSnapToGrid()),
                 EditorDialogDriver::Check(u"CHECK_BOX_SNAP_TO_ANGLE", !manager->GetSnapToAngle()),
                 EditorDialogDriver::Check(u"CHECK_BOX_DISPLAY_GRID", !display),
                 EditorDialogDriver::Check(u"CHECK_BOX_SAVE_SETTINGS", save),
                 EditorDialogDriver::Type(u"EDIT_GRID_SPACING", kpl::FromUtf8(std::to_string(spacing))),
                 EditorDialogDriver::Command(1)});
        EXPECT_EQ(shown[0], save ? !snap : snap);
        EXPECT_EQ(shown[2], display);
        EXPECT_FALSE(shown[3]) << "the save box starts unchecked every time";
        EXPECT_EQ(manager->GetDisplayGrid(), !display);
        EXPECT_EQ(manager->GetGridSpacing(), spacing);
        EXPECT_EQ(settings->GetGridSpacing(), save ? spacing : editorSpacing);
    }
    EXPECT_EQ(manager->GetSnapToGrid(), snap) << "flipped twice";
    EXPECT_EQ(manager->GetSnapToAngle(), angle);
    EXPECT_EQ(spacingText, u"30") << "the spacing is shown with %d";
}

TEST_F(GridDialogTest, CancelAndADisabledHostChangeNothing)
{
    const uint32_t spacing = manager->GetGridSpacing();
    RunGrid({EditorDialogDriver::Type(u"EDIT_GRID_SPACING", u"77"), EditorDialogDriver::Command(2)});
    EXPECT_EQ(manager->GetGridSpacing(), spacing);
    host->SetEnabled(false);
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_GRID_DIALOG, nullptr)) << "handled without a dialog";
    host->SetEnabled(true);
    WithoutLayouts([&] {
        KSAGridSettingsDlg dialog(u"Lesson");
        dialog.SetGridSpacing(12);
        EXPECT_EQ(dialog.DoModal(host.Get()), 2u);
        EXPECT_EQ(dialog.GetGridSpacing(), 12u);
    });
}
