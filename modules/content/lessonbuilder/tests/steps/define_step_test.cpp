// The define step on the headless display: where headings, strips and tiles lie (and what the
// window shows there), picking subjects, ranges and templates with the mouse and what that does
// to the Next button, storing the choices, restoring saved ones, and Escape.
#include "ActivityPool.h"
#include "KICDefineActivityStep.h"
#include "kic/KICActivityWizardMgr.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "StepTest.h"

#include <filesystem>
#include "kws/KWSRangeWindow.h"

namespace {

constexpr uint32_t kAnimals = 0xFFE04000, kPlants = 0xFF008080;

class DefineStepTest : public StepTest {
protected:
    void SetUp() override
    {
        StepTest::SetUp();
        manager->subjects = {{"ANIMALS", "Animals", kAnimals, "1100"}, {"PLANTS", "Plants", kPlants, "0010"}};
        for (int i = 0; i < 2; ++i)
            manager->templates.push_back(MakeTemplate(folder + "/define" + std::to_string(i) + ".kwt",
                                                      "<T><ID>t" + std::to_string(i) + "</ID><NAME>Sort " +
                                                          std::to_string(i) + "</NAME></T>"));
    }
    void TearDown() override
    {
        step.Release();
        StepTest::TearDown();
    }
    void Make()
    {
        step.Attach(new KICDefineActivityStep(manager.Get()));
        ASSERT_NE(step->GetWindow(), nullptr);
        PumpWindowMessages(30);
    }
    using Strip = KICDefineActivityStep::Strip;
    // A click in the strip at its content point (x, y).
    void ClickStrip(Strip strip, float x, float y, bool control = false)
    {
        float sx = 0, sy = 0;
        step->GetStripWindow(strip)->GetPosition(&sx, &sy);
        Click(sx, sy, x, y, control);
    }
    void ClickEntry(Strip strip, uint32_t i, bool control = false)
    {
        const KOSRECT r = step->GetPictureRect(strip, i);
        ClickStrip(strip, (r.left + r.right) / 2, (r.top + r.bottom) / 2, control);
    }
    std::string Selected(Strip strip)
    {
        std::string out;
        for (uint32_t i = 0; i < step->GetEntryCount(strip); ++i)
            if (step->GetSelection(strip)->IsItemSelected(i)) out += std::to_string(i);
        return out;
    }
    std::string StoredAges()
    {
        KDKPtr<KICActivityData> data;
        data.Attach(new KICActivityData());
        step->StoreChoices(data.Get());
        std::string out;
        const KDKArray<uint32_t> ages = data->GetAges();
        for (uint32_t i = 0; i < ages.GetCount(); ++i) out += (out.empty() ? "" : ",") + std::to_string(ages.GetAt(i));
        return out;
    }
    // The pane's pixel at the middle of entry i's picture.
    uint32_t PictureColour(Strip strip, uint32_t i)
    {
        float sx = 0, sy = 0;
        step->GetStripWindow(strip)->GetPosition(&sx, &sy);
        const KOSRECT r = step->GetPictureRect(strip, i);
        return Pixel(static_cast<int>(sx + (r.left + r.right) / 2), static_cast<int>(sy + (r.top + r.bottom) / 2));
    }
    KDKPtr<KICDefineActivityStep> step;
};

TEST_F(DefineStepTest, HeadingsStripsAndTilesWhereTheWindowShowsThem)
{
    Make();
    const float h = step->GetCaptionHeight();
    ASSERT_GT(h, 8);
    EXPECT_EQ(h, std::ceil(h));
    float top = 10;
    for (Strip strip : {Strip::SUBJECTS, Strip::AGES, Strip::TEMPLATES}) {
        const KOSRECT heading = step->GetHeadingRect(strip);
        EXPECT_EQ(heading.left, 10) << strip;
        EXPECT_NEAR(heading.top, top, 1) << strip;
        EXPECT_GT(heading.right, heading.left) << strip;
        float sx = 0, sy = 0, sw = 0, sh = 0;
        step->GetStripWindow(strip)->GetPosition(&sx, &sy);
        step->GetStripWindow(strip)->GetSize(&sw, &sh);
        EXPECT_EQ(sx, 10) << strip;
        EXPECT_NEAR(sy, heading.bottom, 1) << strip;
        EXPECT_EQ(sw, 680) << strip;
        // Bold blue text in the heading; the grey frame at the strip's right edge.
        EXPECT_TRUE(HasColour(KICDefineActivityStep::kHeadingColour, 10, static_cast<int>(heading.top),
                              static_cast<int>(heading.right) + 1, static_cast<int>(heading.bottom) + 1))
            << strip;
        // The frame one unit in from the strip's right edge.
        const int right = static_cast<int>(sx + sw), middle = static_cast<int>(sy + sh / 2);
        EXPECT_EQ(Pixel(right - 2, middle), KICDefineActivityStep::kFrameColour) << strip;
        EXPECT_EQ(Pixel(right - 1, middle), 0xFFFFFFFFu) << strip;
        top = sy + step->GetStripHeight() + 20;
    }
    // The picture of entry i at 10 + h + i * (74 + h), 64 square at top 10.
    for (uint32_t i = 0; i < 4; ++i) {
        const KOSRECT r = step->GetPictureRect(Strip::AGES, i);
        EXPECT_EQ(r.left, 10 + h + static_cast<float>(i) * (74 + h)) << i;
        EXPECT_EQ(r.right - r.left, 64) << i;
        EXPECT_EQ(r.top, 10) << i;
        // Unavailable ranges cannot be hit.
        EXPECT_EQ(step->GetHitRect(Strip::AGES, i).right, 0) << i;
    }
    const KOSRECT hit = step->GetHitRect(Strip::SUBJECTS, 0), picture = step->GetPictureRect(Strip::SUBJECTS, 0);
    EXPECT_EQ(hit.left, picture.left - h / 2);
    EXPECT_EQ(hit.right, picture.right + h / 2);
    EXPECT_EQ(hit.bottom, 74 + h);
    // The subjects' own pictures are drawn at their rectangles.
    EXPECT_EQ(PictureColour(Strip::SUBJECTS, 0), kAnimals);
    EXPECT_EQ(PictureColour(Strip::SUBJECTS, 1), kPlants);
    // Nothing picked yet: Next untouched.
    EXPECT_EQ(manager->next, -1);
}

TEST_F(DefineStepTest, PicksEnableNextAndStoreTheChoices)
{
    Make();
    ClickEntry(Strip::SUBJECTS, 0);
    EXPECT_EQ(Selected(Strip::SUBJECTS), "0");
    EXPECT_NE(step->GetHitRect(Strip::AGES, 1).right, 0);
    EXPECT_EQ(step->GetHitRect(Strip::AGES, 2).right, 0);
    EXPECT_EQ(manager->next, 0);
    // A range makes the templates available, drawn with their previews.
    ClickEntry(Strip::AGES, 1);
    EXPECT_EQ(step->GetEntry(Strip::TEMPLATES, 0).Enabled, 1);
    EXPECT_EQ(PictureColour(Strip::TEMPLATES, 0), 0xFF00A000u);
    EXPECT_EQ(manager->next, 0);
    ClickEntry(Strip::TEMPLATES, 1);
    EXPECT_EQ(manager->next, 1);
    // Ctrl adds the earlier range; its ages still come first.
    ClickEntry(Strip::AGES, 0, true);
    EXPECT_EQ(Selected(Strip::AGES), "01");
    EXPECT_EQ(StoredAges(), "5,6,7,8,9,10");
    KDKPtr<KICActivityData> data;
    data.Attach(new KICActivityData());
    step->StoreChoices(data.Get());
    EXPECT_EQ(U8(data->GetSubject()), "ANIMALS");
    EXPECT_EQ(U8(data->GetSubjectName()), "Animals");
    ASSERT_TRUE(data->GetTemplate().IsValid());
    EXPECT_EQ(U8(data->GetTemplate()->GetId()), "t1");
    // A click beside the template tiles keeps the template.
    ClickStrip(Strip::TEMPLATES, 600, 40);
    EXPECT_EQ(Selected(Strip::TEMPLATES), "1");
    EXPECT_EQ(manager->next, 1);
    // A click between two range tiles selects neither: no range, Next off, templates grey.
    const KOSRECT first = step->GetHitRect(Strip::AGES, 0), second = step->GetHitRect(Strip::AGES, 1);
    ASSERT_LT(first.right + 2, second.left);
    ClickStrip(Strip::AGES, (first.right + second.left) / 2, 40);
    EXPECT_EQ(Selected(Strip::AGES), "");
    EXPECT_EQ(manager->next, 0);
    EXPECT_EQ(step->GetEntry(Strip::TEMPLATES, 0).Enabled, 0);
    EXPECT_EQ(PictureColour(Strip::TEMPLATES, 0), 0xFFA0A0A0u);
    EXPECT_EQ(StoredAges(), "");
    // Re-picking the subject, or a click beside its tiles, clears ranges and templates.
    ClickEntry(Strip::AGES, 0);
    EXPECT_EQ(manager->next, 1);
    ClickStrip(Strip::SUBJECTS, 600, 40);
    EXPECT_EQ(Selected(Strip::SUBJECTS), "0");
    EXPECT_EQ(Selected(Strip::AGES), "");
    EXPECT_EQ(Selected(Strip::TEMPLATES), "");
    EXPECT_EQ(manager->next, 0);
    // Another subject offers its own ranges.
    ClickEntry(Strip::SUBJECTS, 1);
    EXPECT_EQ(step->GetHitRect(Strip::AGES, 0).right, 0);
    EXPECT_NE(step->GetHitRect(Strip::AGES, 2).right, 0);
}

TEST_F(DefineStepTest, MoreTemplatesThanFitMakeTheStripScroll)
{
    for (int i = 2; i < 12; ++i)
        manager->templates.push_back(MakeTemplate(folder + "/define" + std::to_string(i) + ".kwt", "<T><NAME>More</NAME></T>"));
    Make();
    const auto height = [this] {
        float w = 0, h = 0;
        step->GetStripWindow(Strip::TEMPLATES)->GetSize(&w, &h);
        return h;
    };
    const float plain = height();
    EXPECT_EQ(plain, step->GetStripHeight());
    ClickEntry(Strip::SUBJECTS, 0);
    ClickEntry(Strip::AGES, 0);
    const float bar = KDKWindowSystem->GetSystemSize(2).y;
    ASSERT_GT(bar, 0);
    EXPECT_EQ(height(), plain + bar);
    // The strip scrolls by one entry pitch.
    KDKPtr<KWSRangeWindow> scroll;
    ASSERT_TRUE(step->GetStripWindow(Strip::TEMPLATES)->GetScrollBar(KDK_SCROLL_BAR_HORIZONTAL, &scroll));
    EXPECT_EQ(scroll->GetLineSize(), static_cast<int32_t>(step->GetCaptionHeight() + 74));
    // No range chosen: back to the plain height.
    ClickStrip(Strip::AGES, 600, 40);
    EXPECT_EQ(height(), plain);
}

TEST_F(DefineStepTest, RestoresSavedChoices)
{
    Make();
    KDKPtr<KICActivityDataDTO> saved;
    saved.Attach(new KICActivityDataDTO());
    struct Case {
        const char16_t* subject;
        int32_t minimum, maximum;
        const char16_t* templateId;
        int32_t answer;
        std::string subjects, ages, templates;
        int next;
    } cases[] = {
        {u"GONE", 5, 10, u"t1", 1, "", "", "", 0},
        {u"ANIMALS", 1, 4, u"t1", 1, "0", "", "", 0},
        {u"ANIMALS", 5, 10, u"missing", 1, "0", "01", "", 0},
        {u"ANIMALS", 5, 10, u"t1", 0, "0", "01", "1", 1},
        {u"PLANTS", 8, 13, u"t0", 0, "1", "12", "0", 1},
    };
    for (const Case& c : cases) {
        saved->Subject = c.subject;
        saved->MinAge = c.minimum;
        saved->MaxAge = c.maximum;
        saved->Template = c.templateId;
        EXPECT_EQ(step->Initialize(manager->activity.Get(), saved.Get(), false), c.answer) << U8(c.subject);
        EXPECT_EQ(Selected(Strip::SUBJECTS), c.subjects) << U8(c.subject);
        EXPECT_EQ(Selected(Strip::AGES), c.ages) << U8(c.subject);
        EXPECT_EQ(Selected(Strip::TEMPLATES), c.templates) << U8(c.subject);
        EXPECT_EQ(manager->next, c.next) << U8(c.subject);
    }
    EXPECT_EQ(StoredAges(), "8,9,10,11,12,13");
    // Without saved data nothing changes.
    EXPECT_EQ(step->Initialize(manager->activity.Get(), nullptr, false), 0);
    EXPECT_EQ(Selected(Strip::AGES), "12");
}

TEST_F(DefineStepTest, EscapeClosesTheWizard)
{
    KDKPtr<KWSModalDialogWindow> wizard;
    ASSERT_TRUE(KDKWindowFactory->CreateModalDialogWindow(u"Wizard", 800, 0, 200, 100, KWS_STYLE_VISIBLE, 0, &wizard));
    manager->wizard = wizard.Get();
    Make();
    const KOSRECT heading = step->GetHeadingRect(Strip::SUBJECTS);
    float px = 0, py = 0;
    pane->GetPosition(&px, &py);
    const kpl::HWND hwnd = kpl::WindowFromPoint(
        kpl::POINT{static_cast<int>(px + heading.right + 20), static_cast<int>(py + heading.top + 2)});
    kpl::PostMessage(hwnd, kpl::WM_KEYDOWN, kpl::VK_ESCAPE, 0);
    kpl::PostMessage(hwnd, kpl::WM_KEYUP, kpl::VK_ESCAPE, 0);
    PumpWindowMessages(50);
    EXPECT_EQ(manager->wizardAsked, 1);
    EXPECT_FALSE(wizard->IsVisible());
    manager->wizard = nullptr;
}

// The wizard's own manager behind the step: the subjects with a text and a picture in the
// module's package, their ranges from the repository's ages, the templates of the templates folder.
class ManagerHost final : public KICActivityWizardHost {
public:
    void EnableNext() override { next = 1; }
    void DisableNext() override { next = 0; }
    KWSModalDialogWindow* GetWizardDialog() override { return nullptr; }
    KWSWindow* GetWizardPane() override { return pane; }
    KWSWindow* pane = nullptr;
    int next = -1;
};

TEST_F(DefineStepTest, TheWizardsManagerFillsTheStrips)
{
    KDKPtr<Facts> facts;
    facts.Attach(new Facts());
    facts->ages = {{u"SCIENCE", {5, 6, 9}}, {u"ENGLISH_LANGUAGE", {12}}, {u"UNKNOWN_SUBJECT", {5}}};
    KDKPtr<OneRepository> repositories;
    repositories.Attach(new OneRepository(facts.Get()));
    KICWizardRepositoryManager() = KDKPtr<KICRepositoryManager>(repositories.Get());
    // One template in the module's templates folder.
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> system;
    ASSERT_TRUE(KDKSystem->GetFileSystem(&files) && files->ChangeDirectory(KOS_FOLDER_SYSTEM) &&
                files->GetCurrentDirectory(&system));
    const std::string templates = kpl::ToUtf8(system->GetBuffer()) + "/lessonbuilder/templates";
    std::filesystem::create_directories(templates);
    MakeTemplate(templates + "/sort.kwt", "<T><ID>sort</ID><NAME>Sort</NAME></T>");
    ManagerHost host;
    host.pane = pane.Get();
    KDKPtr<KICActivityWizardMgr> real;
    real.Attach(new KICActivityWizardMgr(&host));
    step.Attach(new KICDefineActivityStep(real.Get()));
    PumpWindowMessages(30);
    std::filesystem::remove_all(templates);
    KICWizardRepositoryManager().Release();
    // The subjects with a text and a picture, by caption.
    ASSERT_EQ(step->GetEntryCount(Strip::SUBJECTS), 2u);
    EXPECT_EQ(U8(step->GetEntry(Strip::SUBJECTS, 0).Key), "ENGLISH_LANGUAGE");
    EXPECT_EQ(U8(step->GetEntry(Strip::SUBJECTS, 1).Key), "SCIENCE");
    ASSERT_EQ(step->GetEntryCount(Strip::TEMPLATES), 1u);
    ClickEntry(Strip::SUBJECTS, 1);
    EXPECT_NE(step->GetHitRect(Strip::AGES, 0).right, 0);
    EXPECT_NE(step->GetHitRect(Strip::AGES, 1).right, 0);
    EXPECT_EQ(step->GetHitRect(Strip::AGES, 2).right, 0);
    ClickEntry(Strip::AGES, 1);
    ClickEntry(Strip::TEMPLATES, 0);
    EXPECT_EQ(host.next, 1);
    KDKPtr<KICActivityData> data;
    data.Attach(new KICActivityData());
    step->StoreChoices(data.Get());
    EXPECT_EQ(U8(data->GetSubject()), "SCIENCE");
    EXPECT_EQ(StoredAges(), "8,9,10");
    ASSERT_TRUE(data->GetTemplate().IsValid());
    EXPECT_EQ(U8(data->GetTemplate()->GetId()), "sort");
    step.Release();
}

} // namespace
