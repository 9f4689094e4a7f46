// The refine step over the real wizard manager: what survives going back and forth, the bucket
// entries and their bubbles, the changes of buckets and inclusions with their refusals, and the
// Next button.
#include "KICRefineActivityStep.h"
#include "KICStepCommon.h"
#include "RefineWorld.h"
#include "kpl/msgbox.h"

namespace {

class RefineStepTest : public StepTest {
protected:
    void SetUp() override
    {
        StepTest::SetUp();
        pane->SetSize(700, 540);
        kpl::SetMessageBoxScript([this](const kpl::MessageBoxRequest& request) {
            boxes.push_back(kpl::ToUtf8(request.text));
            return static_cast<int>(kpl::IDOK);
        });
    }
    void TearDown() override
    {
        kpl::SetMessageBoxScript({});
        step.Release();
        world.TearDown();
        StepTest::TearDown();
    }
    void Make()
    {
        step.Attach(new KICRefineActivityStep(world.manager.Get()));
        ASSERT_NE(step->GetWindow(), nullptr);
    }
    std::vector<uint64_t> PoolIds()
    {
        std::vector<uint64_t> ids;
        for (KICActivityItemDAO* item : KICElements<KICActivityItemDAO>(step->GetChoicePool())) ids.push_back(item->GetId());
        return ids;
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto& entry : step->GetBucketInfos()) names.push_back(U8(entry.DisplayName));
        return names;
    }
    KOMSelectionManager* PoolSelection() { return step->GetPoolGrid()->GetSelectionManager(); }
    // The index of the entry named `name`.
    size_t Entry(const std::string& name)
    {
        const auto names = Names();
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    }

    RefineWorld world;
    KDKPtr<KICRefineActivityStep> step;
    std::vector<std::string> boxes;
};

// Back to the topics and forward again keeps the tab, the mode, the pool and the marks; a changed
// topic rebuilds the step on the first tab with a new pool.
TEST_F(RefineStepTest, ReturningKeepsTheChoicesAndANewTopicRebuilds)
{
    world.Build(pane.Get(), {u"Red", u"Blue", u"Green"}, {6, 6, 6}, 8);
    world.ChooseCategories({world.values[0], world.values[1]});
    KDKPtr<KICTemplateInfo> two = MakeTemplate(folder + "/two.kwt", "<T><ID>two</ID><TOPIC><CATEGORY/><CATEGORY/></TOPIC></T>");
    world.info = two;
    world.ChooseCategories({world.values[0], world.values[1]});
    KDKPtr<KICActivityData> activity;
    ASSERT_TRUE(world.manager->GetActivityData(&activity));
    two->AddRef();
    activity->SetTemplate(two.Get());
    Make();
    EXPECT_EQ(step->Initialize(activity.Get(), nullptr, false), 0);
    EXPECT_EQ(world.host.next, 1);
    EXPECT_EQ(step->GetMode(), KIC_ACTIVITY_MODE_TEXT);
    step->GetLibrary()->SelectTab(1);
    ASSERT_GT(step->GetLibraryGrid()->GetCellCount(), 0u);
    step->GetLibraryGrid()->GetSelection()->SelectItem(0);
    KICActivityItemDAO* marked = step->GetLibraryGrid()->GetCell(0).Item.Get();
    ASSERT_TRUE(step->SetInclusion(KIC_INCLUSION_EXCLUDE, step->GetLibraryGrid()->GetGridWindow()));
    const std::vector<uint64_t> pool = PoolIds();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Blue", "Red", "Distractors", "Empty"}));
    KICRefineLibrary* library = step->GetLibrary();
    step->StoreChoices(activity.Get());
    EXPECT_EQ(step->Initialize(activity.Get(), nullptr, false), 0);
    EXPECT_EQ(step->GetLibrary(), library);
    EXPECT_EQ(step->GetCurrentCategory(), 1u);
    EXPECT_EQ(PoolIds(), pool);
    EXPECT_EQ(marked->GetInclusion(), KIC_INCLUSION_EXCLUDE);
    // A changed category: rebuilt, first tab, a new pool.
    world.ChooseCategories({world.values[0], world.values[2]});
    EXPECT_EQ(step->Initialize(activity.Get(), nullptr, false), 0);
    EXPECT_EQ(step->GetCurrentCategory(), 0u);
    EXPECT_TRUE(step->GetLibrary()->GetTabs()[0]->IsChecked());
    EXPECT_NE(PoolIds(), pool);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Green", "Red", "Distractors", "Empty"}));
    // The mode and the pool reach the activity.
    step->StoreChoices(activity.Get());
    KDKPtr<KOSCollection> stored;
    ASSERT_TRUE(activity->GetChoicePool(&stored));
    EXPECT_EQ(stored->GetCount(), PoolIds().size());
    EXPECT_EQ(activity->GetMode(), KIC_ACTIVITY_MODE_TEXT);
}

// Named buckets first, each with the next of the nine bubbles, repeating past the ninth; then the
// unnamed bucket as the distractors with their own bubble; the empty entry always last.
TEST_F(RefineStepTest, BucketEntriesAndBubbles)
{
    std::vector<std::u16string> names;
    std::vector<int> counts;
    for (int i = 0; i < 11; ++i) {
        names.push_back(u"Cat " + RefineWorld::Number(i));
        counts.push_back(2);
    }
    world.Build(pane.Get(), names, counts, 11);
    Make();
    EXPECT_EQ(step->Initialize(nullptr, nullptr, false), 0);
    const std::vector<KIC_BUCKET_INFO> entries = step->GetBucketInfos();
    // Eleven named buckets, the distractors, the empty entry.
    ASSERT_EQ(entries.size(), 13u);
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(U8(entries[i].DisplayName), "Cat " + std::to_string(i / 10) + std::to_string(i % 10));
        EXPECT_EQ(entries[i].BubbleImage.Get(), step->GetBubble(static_cast<uint32_t>(i % 9))) << i;
    }
    EXPECT_EQ(U8(entries.back().DisplayName), U8(KDKString(KICModuleString(u"STR_EMPTY"))));
    EXPECT_FALSE(entries.back().Bucket.IsValid());
    EXPECT_EQ(entries.back().BubbleImage.Get(), step->GetBubble(KICRefineActivityStep::kEmptyBubble));
    EXPECT_EQ(U8(entries[11].DisplayName), U8(KDKString(KICModuleString(u"STR_DISTRACTORS"))));
    EXPECT_EQ(entries[11].BubbleImage.Get(), step->GetBubble(KICRefineActivityStep::kDistractorsBubble));
    // Bubbles by name: the distractors for an empty name, the empty entry's for STR_EMPTY.
    KDKPtr<KGSImage> bubble;
    EXPECT_TRUE(step->GetBucketImage(KDKString(KICModuleString(u"STR_EMPTY")), &bubble));
    EXPECT_EQ(bubble.Get(), step->GetBubble(KICRefineActivityStep::kEmptyBubble));
    EXPECT_FALSE(step->GetBucketImage(KDKString(u"No such bucket"), &bubble));
    // Marks: include and exclude only.
    KDKPtr<KGSImage> mark;
    EXPECT_TRUE(step->GetMarkImage(KIC_INCLUSION_INCLUDE, &mark));
    EXPECT_TRUE(step->GetMarkImage(KIC_INCLUSION_EXCLUDE, &mark));
    EXPECT_FALSE(step->GetMarkImage(KIC_INCLUSION_EITHER, &mark));
    EXPECT_FALSE(mark.IsValid());
}

// The distractors' bucket (no name) comes after the named ones.
TEST_F(RefineStepTest, DistractorsComeAfterTheNamedBuckets)
{
    world.Build(pane.Get(), {u"Red", u"Blue", u"Green"}, {6, 6, 6}, 8, 2);
    world.ChooseCategories({world.values[0], world.values[1]});
    KDKPtr<KICTemplateInfo> two = MakeTemplate(folder + "/two.kwt", "<T><ID>two</ID><TOPIC><CATEGORY/><CATEGORY/></TOPIC></T>");
    world.info = two;
    world.ChooseCategories({world.values[0], world.values[1]});
    KDKPtr<KICActivityData> activity;
    ASSERT_TRUE(world.manager->GetActivityData(&activity));
    two->AddRef();
    activity->SetTemplate(two.Get());
    Make();
    EXPECT_EQ(step->Initialize(activity.Get(), nullptr, false), 0);
    const std::string distractors = U8(KDKString(KICModuleString(u"STR_DISTRACTORS")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Blue", "Red", distractors, "Empty"}));
    EXPECT_EQ(step->GetBucketInfos()[2].BubbleImage.Get(), step->GetBubble(KICRefineActivityStep::kDistractorsBubble));
    EXPECT_TRUE(step->GetBucketInfos()[2].Bucket.IsValid());
    EXPECT_EQ(step->GetLibrary()->GetTabs().size(), 3u);
}

// Changing buckets: emptying the whole pool is refused, all but one leaves one; three empty places
// and a bucket append three of its items; an included item cannot be replaced; a refused include
// changes nothing. Next follows the pool.
TEST_F(RefineStepTest, BucketChangesAndRefusals)
{
    world.Build(pane.Get(), {u"Red", u"Blue"}, {10, 10}, 6);
    Make();
    EXPECT_EQ(step->Initialize(nullptr, nullptr, false), 0);
    const std::vector<uint64_t> pool = PoolIds();
    ASSERT_EQ(pool.size(), 6u);
    KOMSelectionManager* selection = PoolSelection();
    for (uint32_t i = 0; i < 6; ++i) selection->SelectItem(i);
    step->ChangeBucket(nullptr);
    EXPECT_EQ(boxes, (std::vector<std::string>{kpl::ToUtf8(KICModuleString(u"STR_ERROR_NO_CHOICE_POOL_ITEMS"))}));
    EXPECT_EQ(PoolIds(), pool);
    selection->ClearSelection();
    for (uint32_t i = 1; i < 6; ++i) selection->SelectItem(i);
    step->ChangeBucket(nullptr);
    EXPECT_EQ(PoolIds(), (std::vector<uint64_t>{pool[0]}));
    EXPECT_EQ(world.host.next, 1);
    // Three empty places and the Blue bucket: three Blue items at the end.
    const size_t blue = Entry("Blue");
    ASSERT_LT(blue, step->GetBucketInfos().size());
    selection = PoolSelection();
    selection->ClearSelection();
    for (uint32_t i = 2; i < 5; ++i) selection->SelectItem(i);
    step->ChangeBucket(step->GetBucketInfos()[blue].Bucket.Get());
    const std::vector<uint64_t> grown = PoolIds();
    ASSERT_EQ(grown.size(), 4u);
    EXPECT_EQ(grown[0], pool[0]);
    for (size_t i = 1; i < 4; ++i) {
        KDKPtr<KICActivityBucketDAO> bucket;
        KICElements<KICActivityItemDAO>(step->GetChoicePool())[i]->GetBucket(&bucket);
        EXPECT_EQ(U8(KICBucketName(bucket.Get(), KDKString(u"en_us"))), "Blue") << i;
    }
    // An included item in the selection: refused, whatever else is selected.
    boxes.clear();
    selection = PoolSelection();
    selection->ClearSelection();
    selection->SelectItem(0);
    ASSERT_TRUE(step->SetInclusion(KIC_INCLUSION_INCLUDE, step->GetPoolGrid()->GetGridWindow()));
    selection = PoolSelection();
    selection->ClearSelection();
    selection->SelectItem(0);
    selection->SelectItem(1);
    step->ChangeBucket(step->GetBucketInfos()[blue].Bucket.Get());
    EXPECT_EQ(boxes, (std::vector<std::string>{kpl::ToUtf8(KICModuleString(u"STR_ERROR_CANNOT_REPLACE_INCLUDED_ITEM"))}));
    EXPECT_EQ(PoolIds()[0], grown[0]);
    // Including every Red item of the library is more than the bucket holds: refused, nothing changes.
    boxes.clear();
    step->GetLibrary()->SelectTab(static_cast<uint32_t>(Entry("Red")));
    KICLibraryItemDisplay* library = step->GetLibraryGrid();
    ASSERT_EQ(library->GetCellCount(), 10u);
    for (uint32_t i = 0; i < 10; ++i) library->GetSelection()->SelectItem(i);
    const std::vector<uint64_t> before = PoolIds();
    EXPECT_FALSE(step->SetInclusion(KIC_INCLUSION_INCLUDE, step->GetLibrary()->GetPanelWindow()));
    EXPECT_EQ(boxes, (std::vector<std::string>{kpl::ToUtf8(KICModuleString(u"STR_ERROR_TOO_MANY_INCLUDED"))}));
    EXPECT_EQ(PoolIds(), before);
    int included = 0;
    for (uint32_t i = 0; i < 10; ++i) included += library->GetCell(i).Item->GetInclusion() == KIC_INCLUSION_INCLUDE;
    EXPECT_LE(included, 1);
    // Refresh draws a new pool that keeps the included item.
    step->Refresh();
    const std::vector<uint64_t> refreshed = PoolIds();
    EXPECT_NE(std::find(refreshed.begin(), refreshed.end(), grown[0]), refreshed.end());
    EXPECT_EQ(world.host.next, 1);
}

// Without a pool Next stays off; the pool grid still shows its twenty empty places.
TEST_F(RefineStepTest, NextNeedsAPool)
{
    world.Build(pane.Get(), {u"Red", u"Blue"}, {0, 0}, 6);
    Make();
    EXPECT_EQ(step->Initialize(nullptr, nullptr, false), 0);
    EXPECT_EQ(world.host.next, 0);
    EXPECT_EQ(step->GetPoolGrid()->GetCellCount(), 20u);
}

// The picture filter switches both grids: the library reloads its bucket in the chosen mode and
// the pool is shown again; both draw pictures in picture mode and names in word mode.
TEST_F(RefineStepTest, TheFilterSwitchesBothGrids)
{
    KDKPtr<SolidPictures> pictures;
    pictures.Attach(new SolidPictures(0xFFE08020));
    world.Build(pane.Get(), {u"Red", u"Blue"}, {5, 5}, 6, 0, pictures.Get());
    Make();
    ASSERT_EQ(step->Initialize(nullptr, nullptr, false), 0);
    ASSERT_EQ(step->GetMode(), KIC_ACTIVITY_MODE_IMAGE);
    KWSListWindow* filter = step->GetLibrary()->GetFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetSelectedItem(), step->GetLibrary()->GetFilterId(true));
    // The orange of the pictures, in the library grid (top) and the pool grid (bottom).
    auto orange = [this](bool library) {
        return library ? HasColour(0xFFE08020, 0, 40, 700, 240) : HasColour(0xFFE08020, 0, 300, 700, 440);
    };
    EXPECT_TRUE(orange(true));
    EXPECT_TRUE(orange(false));
    filter->SetSelectedItem(step->GetLibrary()->GetFilterId(false));
    step->GetLibrary()->OnSelectionChanged(filter);
    EXPECT_EQ(step->GetMode(), KIC_ACTIVITY_MODE_TEXT);
    EXPECT_FALSE(orange(true));
    EXPECT_FALSE(orange(false));
    EXPECT_EQ(step->GetPoolGrid()->GetCell(0).Item->GetId(), PoolIds()[0]);
}

// A press on a library cell reaches the grid and selects its item: the panel's items group, which
// shares the grid's place, lies under it.
TEST_F(RefineStepTest, APressOnALibraryCellSelectsItsItem)
{
    world.Build(pane.Get(), {u"Red", u"Blue"}, {3, 3}, 6);
    Make();
    ASSERT_EQ(step->Initialize(nullptr, nullptr, false), 0);
    KICLibraryItemDisplay* library = step->GetLibraryGrid();
    ASSERT_GT(library->GetCellCount(), 0u);
    // The grid in the panel, the panel in the step window, which lies at the pane's origin.
    float gx = 0, gy = 0, px = 0, py = 0;
    library->GetGridWindow()->GetPosition(&gx, &gy);
    step->GetLibrary()->GetPanelWindow()->GetPosition(&px, &py);
    const KOSRECT cell = library->GetCell(0).Frame;
    Click(px + gx, py + gy, (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    std::vector<uint64_t> ids(library->GetCellCount());
    EXPECT_EQ(library->GetSelectedItemIds(ids, library->GetSelection()), 1u);
}

} // namespace
