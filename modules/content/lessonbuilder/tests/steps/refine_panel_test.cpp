// The refine step's panels: the library panel's tabs, filter and buttons, and the choice-pool
// strip's bubble buttons with their counts, alignment and the bucket each one changes.
#include <cmath>

#include "KICRefinePanels.h"
#include "KICStepCommon.h"
#include "RefineWorld.h"
#include "kdk/KDKTextImage.h"

namespace {

// Fails for captions starting with "Blue"; the SDK's composer otherwise.
bool FailingForBlue(const char16_t* text, KGSImage* icon, const char16_t* font, float size, uint32_t colour,
                    uint32_t layout, int32_t width, int32_t height, KGSImage** out)
{
    if (std::u16string(text != nullptr ? text : u"").rfind(u"Blue", 0) == 0) {
        *out = nullptr;
        return false;
    }
    return KDKCreateTextImage(text, icon, font, size, colour, layout, width, height, out);
}

class RefinePanelTest : public StepTest {
protected:
    void SetUp() override
    {
        StepTest::SetUp();
        owner.window = pane.Get();
    }
    void TearDown() override
    {
        KICSetFaceComposer(nullptr);
        library.Release();
        strip.Release();
        owner.pool.Release();
        owner.buckets.clear();
        world.TearDown();
        StepTest::TearDown();
    }
    // The named buckets (the first `count`, in the manager's order), then the empty entry.
    void OwnerBuckets(size_t count = 99)
    {
        uint16_t id = 41000;
        for (const auto& bucket : world.Buckets()) {
            KDKPtr<KOSString> name;
            if (!bucket->GetProperty(u"en_us", &name) || !name.IsValid() || name->GetBuffer()[0] == 0) continue;
            if (owner.buckets.size() >= count) break;
            KIC_BUCKET_INFO entry;
            entry.Bucket = bucket;
            entry.BubbleImage = SolidImage(0xFF0000FF, 16);
            entry.CommandId = id++;
            entry.DisplayName = name->GetBuffer();
            owner.buckets.push_back(entry);
        }
        KIC_BUCKET_INFO empty;
        empty.BubbleImage = SolidImage(0xFF808080, 16);
        empty.CommandId = id;
        empty.DisplayName = KICModuleString(u"STR_EMPTY");
        owner.buckets.push_back(empty);
    }
    static KOSSIZE FaceSize(KWSButtonWindow* button)
    {
        KDKPtr<KGSImage> face;
        if (button == nullptr || !button->GetDefaultImage(&face) || !face.IsValid()) return {};
        return KOSSIZE{static_cast<float>(face->GetWidth()), static_cast<float>(face->GetHeight())};
    }
    static std::string Label(const KICRefineChoicePool::BucketButton& b) { return U8(b.label); }
    void MakeLibrary(float width)
    {
        library.Attach(new KICRefineLibrary(&owner, world.manager.Get(), width, 247, 10, 10));
        ASSERT_NE(library->GetPanelWindow(), nullptr);
    }
    void MakeStrip(float width)
    {
        strip.Attach(new KICRefineChoicePool(&owner, width, 63, 10, 300));
        ASSERT_NE(strip->GetPanelWindow(), nullptr);
    }

    RefineWorld world;
    StandInOwner owner;
    KDKPtr<KICRefineLibrary> library;
    KDKPtr<KICRefineChoicePool> strip;
};

// Words only: the filter keeps ITEM_FILTER_TEXT alone and is disabled. Tabs split the panel's
// width among the named buckets, at most 150 each. The three buttons share one face size, at
// most 125 wide. A tab click checks it and selects its category.
TEST_F(RefinePanelTest, LibraryTabsFilterAndButtons)
{
    world.Build(pane.Get(), {u"Red", u"Blue", u"Green", u"Yellow"}, {4, 4, 4, 4}, 8);
    ASSERT_EQ(world.manager->GetSupportedMode(), KIC_ACTIVITY_MODE_TEXT);
    OwnerBuckets(4);
    ASSERT_EQ(owner.buckets.size(), 5u);
    MakeLibrary(500);
    float w = 0, h = 0;
    library->GetPanelWindow()->GetClientSize(&w, &h);
    ASSERT_FLOAT_EQ(w, 500);
    KWSListWindow* filter = library->GetFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetItemCount(), 1);
    EXPECT_EQ(filter->GetItemID(0), library->GetFilterId(false));
    EXPECT_FALSE(filter->IsEnabled());
    ASSERT_EQ(library->GetTabs().size(), 4u);
    EXPECT_FLOAT_EQ(library->GetTabWidth(), 125);
    float tx = 0, ty = 0;
    library->GetTabs()[3]->GetPosition(&tx, &ty);
    EXPECT_FLOAT_EQ(tx, 375);
    EXPECT_TRUE(library->GetTabs()[0]->IsChecked());
    // Three buttons, one face size.
    const KOSSIZE include = FaceSize(library->GetButton(0));
    EXPECT_GT(include.width, 0);
    EXPECT_LE(include.width, 125);
    for (uint32_t b = 1; b < 3; ++b) {
        EXPECT_FLOAT_EQ(FaceSize(library->GetButton(b)).width, include.width) << b;
        EXPECT_FLOAT_EQ(FaceSize(library->GetButton(b)).height, include.height) << b;
    }
    // A tab click: checked, its category selected, the earlier tab unchecked.
    library->OnCommand(library->GetTabs()[2].Get(), owner.buckets[2].CommandId);
    EXPECT_EQ(owner.category, 2u);
    EXPECT_TRUE(library->GetTabs()[2]->IsChecked());
    EXPECT_FALSE(library->GetTabs()[0]->IsChecked());
    // The buttons ask the step for an inclusion.
    library->OnCommand(library->GetButton(1), 0);
    EXPECT_EQ(owner.inclusions, (std::vector<int32_t>{KIC_INCLUSION_EXCLUDE}));
    // Two buckets: 150, the limit, not 250.
    library.Release();
    owner.buckets.clear();
    OwnerBuckets(2);
    MakeLibrary(500);
    EXPECT_FLOAT_EQ(library->GetTabWidth(), 150);
    EXPECT_EQ(library->GetTabs().size(), 2u);
}

// With pictures the filter offers both entries; choosing pictures sets the step's mode.
TEST_F(RefinePanelTest, PictureFilterSetsTheMode)
{
    KDKPtr<SolidPictures> pictures;
    pictures.Attach(new SolidPictures(0xFFFF0000));
    world.Build(pane.Get(), {u"Red", u"Blue"}, {4, 4}, 6, 0, pictures.Get());
    OwnerBuckets();
    MakeLibrary(600);
    KWSListWindow* filter = library->GetFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetItemCount(), 2);
    EXPECT_TRUE(filter->IsEnabled());
    EXPECT_EQ(filter->GetSelectedItem(), library->GetFilterId(false));
    filter->SetSelectedItem(library->GetFilterId(true));
    library->OnSelectionChanged(filter);
    EXPECT_EQ(owner.mode, KIC_ACTIVITY_MODE_IMAGE);
    filter->SetSelectedItem(library->GetFilterId(false));
    library->OnSelectionChanged(filter);
    EXPECT_EQ(owner.mode, KIC_ACTIVITY_MODE_TEXT);
}

// Each bubble button shows its bucket's items in the pool in brackets; the empty entry the free
// places of 20. The row ends 5 from the right edge, or starts at 69 with narrower buttons when it
// would not fit; no button is wider than 90.
TEST_F(RefinePanelTest, BubbleButtonsCountAndAlign)
{
    world.Build(pane.Get(), {u"Red", u"Blue", u"Green"}, {8, 8, 8}, 18);
    OwnerBuckets();
    owner.pool = world.Pool(KIC_ACTIVITY_MODE_TEXT);
    ASSERT_EQ(owner.pool->GetCount(), 18u);
    MakeStrip(680);
    const auto& buttons = strip->GetBucketButtons();
    ASSERT_EQ(buttons.size(), 4u);
    int total = 0;
    for (size_t i = 0; i < 3; ++i) {
        const int count = static_cast<int>(owner.buckets[i].Bucket->CountSelected());
        total += count;
        EXPECT_EQ(Label(buttons[i]), U8(owner.buckets[i].DisplayName) + "\n(" + std::to_string(count) + ")");
    }
    EXPECT_EQ(total, 18);
    EXPECT_EQ(Label(buttons[3]), "Empty\n(2)");
    float w = 0, h = 0, x = 0, y = 0, bw = 0, bh = 0;
    strip->GetPanelWindow()->GetClientSize(&w, &h);
    buttons.back().button->GetPosition(&x, &y);
    buttons.back().button->GetSize(&bw, &bh);
    EXPECT_NEAR(x + bw, w - 5, static_cast<float>(buttons.size()));
    EXPECT_FLOAT_EQ(y, 5);
    EXPECT_NE(strip->GetRefreshButton(), nullptr);
    // Narrow: the row starts right of the separator.
    strip.Release();
    MakeStrip(240);
    ASSERT_EQ(strip->GetBucketButtons().size(), 4u);
    strip->GetBucketButtons()[0].button->GetPosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 69);
    for (const auto& b : strip->GetBucketButtons()) {
        b.button->GetSize(&bw, &bh);
        EXPECT_LE(bw, 90);
    }
    // A full pool leaves no free place.
    strip.Release();
    world.TearDown();
    owner.buckets.clear();
    world = RefineWorld();
    world.Build(pane.Get(), {u"Red", u"Blue"}, {12, 12}, 20);
    OwnerBuckets();
    owner.pool = world.Pool(KIC_ACTIVITY_MODE_TEXT);
    ASSERT_EQ(owner.pool->GetCount(), 20u);
    MakeStrip(680);
    for (const auto& b : strip->GetBucketButtons()) {
        b.button->GetSize(&bw, &bh);
        EXPECT_LE(bw, 90);
    }
    EXPECT_EQ(Label(strip->GetBucketButtons().back()), "Empty\n(0)");
}

// An entry whose face cannot be composed has no button; the buttons after it still change their
// own buckets, and the refresh button draws a new pool.
TEST_F(RefinePanelTest, ButtonsChangeTheirOwnBucket)
{
    world.Build(pane.Get(), {u"Red", u"Blue", u"Green"}, {6, 6, 6}, 12);
    OwnerBuckets();
    owner.pool = world.Pool(KIC_ACTIVITY_MODE_TEXT);
    size_t blue = 0;
    while (blue < owner.buckets.size() && !(owner.buckets[blue].DisplayName == u"Blue")) ++blue;
    ASSERT_LT(blue, owner.buckets.size() - 1);
    KICSetFaceComposer(&FailingForBlue);
    MakeStrip(680);
    const auto& buttons = strip->GetBucketButtons();
    ASSERT_EQ(buttons.size(), owner.buckets.size() - 1);
    // Every button after the missing one changes the bucket its entry holds.
    for (size_t i = blue; i < buttons.size(); ++i) {
        owner.changed.clear();
        strip->OnCommand(buttons[i].button.Get(), buttons[i].commandId);
        ASSERT_EQ(owner.changed.size(), 1u) << i;
        EXPECT_EQ(owner.changed[0], owner.buckets[i + 1].Bucket.Get()) << i;
    }
    strip->OnCommand(strip->GetRefreshButton(), 0);
    EXPECT_EQ(owner.refreshed, 1);
}

} // namespace
