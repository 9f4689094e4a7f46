// The refine step's item grids: cell geometry and wrapping, the library's scrollable size, texts
// and thumbnails, the order a selection reaches the manager in, the choice pool's empty places and
// menus, drop positions and reordering by dragged ids.
#include <cstring>

#include "KICChoicePoolItemDisplay.h"
#include "KICLibraryItemDisplay.h"
#include "KICStepCommon.h"
#include "RefineWorld.h"
#include "kic/KICActivityWizardFactoryImpl.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/menu.h"
#include "kws/KWSClipboard.h"

namespace {

// The manager's answers, with the item lists handed to SetInclusionSetting recorded.
class RecordingManager final : public KICRefCounted<KICActivityWizardManagerCallback> {
public:
    explicit RecordingManager(KICActivityWizardManagerCallback* real) : m(real) {}
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KOSInterface); }
    void EnableNext() override { m->EnableNext(); }
    void DisableNext() override { m->DisableNext(); }
    KWSModalDialogWindow* GetWizardWindow() override { return m->GetWizardWindow(); }
    KWSWindow* GetWizardPane() override { return m->GetWizardPane(); }
    bool AvailableSubjects(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& o) override { return m->AvailableSubjects(o); }
    bool AvailableAgeRanges(KDKString s, KDKArray<KIC_DEFINE_ACTIVITY_DATA>& o) override
    {
        return m->AvailableAgeRanges(s, o);
    }
    bool GetAgeRanges(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& o) override { return m->GetAgeRanges(o); }
    bool AvailableTemplates(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& o) override { return m->AvailableTemplates(o); }
    uint32_t AvailableTopics(uint32_t a, uint32_t b, uint32_t c, KIC_TOPIC_DATA& t) override
    {
        return m->AvailableTopics(a, b, c, t);
    }
    bool AvailableCategories(KIC_TOPIC_DATA& t) override { return m->AvailableCategories(t); }
    bool LoadActivityData() override { return m->LoadActivityData(); }
    bool GetActivityData(KICActivityData** o) override { return m->GetActivityData(o); }
    void RedrawWizard() override {}
    KDKString* GetLocale() override { return m->GetLocale(); }
    int32_t GetSupportedMode() override { return m->GetSupportedMode(); }
    KDKString* GetTitle() override { return m->GetTitle(); }
    void SetTitle(const char16_t* t) override { m->SetTitle(t); }
    bool FillChoicePool(int32_t mode, KOSCollection** o) override { return m->FillChoicePool(mode, o); }
    bool ApplySavedChoices(int32_t mode, KICActivityDataDTO* s, KOSList** o) override
    {
        return m->ApplySavedChoices(mode, s, o);
    }
    bool ReplaceActivityItems(int32_t mode, KICActivityBucketDAO* b, uint32_t n, KOSList* i, KOSList** o) override
    {
        return m->ReplaceActivityItems(mode, b, n, i, o);
    }
    bool GetBuckets(KOSList** o) override { return m->GetBuckets(o); }
    bool GetBucketItems(KICActivityBucketDAO* b, int32_t mode, KOSCollection** o, int32_t inclusion) override
    {
        return m->GetBucketItems(b, mode, o, inclusion);
    }
    bool SetInclusionSetting(int32_t mode, KOSList* items, int32_t inclusion, KOSList** added, KOSList** removed) override
    {
        std::vector<uint64_t> ids;
        for (KICActivityItemDAO* item : KICElements<KICActivityItemDAO>(items)) ids.push_back(item->GetId());
        inclusionCalls.push_back(ids);
        return m->SetInclusionSetting(mode, items, inclusion, added, removed);
    }
    KICActivityWizardManagerCallback* m;
    std::vector<std::vector<uint64_t>> inclusionCalls;
};

// Every tick dismisses an open popup menu.
void EndMenus(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD) { kpl::EndMenu(); }

struct ShownMenu {
    std::u16string name;
    float x = 0, y = 0;
    std::vector<uint16_t> ids;
    bool separator = false;
};
std::vector<ShownMenu> g_menus;
void ProbeMenu(KWSMenuWindow* menu, const char16_t* name, float x, float y)
{
    ShownMenu shown{name, x, y, {}, false};
    for (uint16_t i = 0; i < menu->GetItemCount(); ++i) {
        shown.ids.push_back(menu->GetItemID(i));
        shown.separator |= menu->GetItemID(i) == 0xFFFF;
    }
    g_menus.push_back(shown);
}

class RefineGridTest : public StepTest {
protected:
    void SetUp() override
    {
        StepTest::SetUp();
        owner.window = pane.Get();
        // The module registers its drag format when it starts.
        KICActivityItemClipboardFormat() = KDKWindowFactory->RegisterClipboardFormat(&IID_KICActivityItemFormat);
        g_menus.clear();
        KICChoicePoolItemDisplay::SetMenuProbe(ProbeMenu);
        m_timer = kpl::SetTimer(nullptr, 0, 20, &EndMenus);
    }
    void TearDown() override
    {
        kpl::KillTimer(nullptr, m_timer);
        KICChoicePoolItemDisplay::SetMenuProbe(nullptr);
        library.Release();
        pool.Release();
        owner.pool.Release();
        owner.buckets.clear();
        recording.Release();
        world.TearDown();
        StepTest::TearDown();
    }
    // Bucket entries for the stand-in owner: the world's buckets with blue bubbles, then "Empty".
    void OwnerBuckets()
    {
        uint16_t id = 40000;
        for (const auto& bucket : world.Buckets()) {
            KDKPtr<KOSString> name;
            bucket->GetProperty(u"en_us", &name);
            KIC_BUCKET_INFO entry;
            entry.Bucket = bucket;
            entry.BubbleImage = SolidImage(0xFF0000FF, 16);
            entry.CommandId = id++;
            entry.DisplayName = name.IsValid() ? name->GetBuffer() : u"";
            owner.buckets.push_back(entry);
        }
        owner.buckets.push_back({{}, SolidImage(0xFF808080, 16), id, KDKString(KICModuleString(u"STR_EMPTY"))});
    }
    // The items of the bucket named "Red" (the first category).
    KDKPtr<KOSList> BucketItems(int32_t mode)
    {
        KDKPtr<KOSCollection> items;
        KDKPtr<KOSList> list;
        list.Attach(KICNewList());
        KDKPtr<KICActivityBucketDAO> red;
        for (const auto& bucket : world.Buckets()) {
            KDKPtr<KOSString> name;
            if (bucket->GetProperty(u"en_us", &name) && name.IsValid() && std::u16string(name->GetBuffer()) == u"Red")
                red = bucket;
        }
        if (red.IsValid() && world.manager->GetBucketItems(red.Get(), mode, &items, KIC_INCLUSION_ANY))
            for (KOSInterface* item : KICElements<KOSInterface>(items.Get())) list->AddTail(item);
        return list;
    }
    void MakeLibrary(float width, float height = 180)
    {
        recording.Attach(new RecordingManager(world.manager.Get()));
        library.Attach(new KICLibraryItemDisplay(&owner, recording.Get(), KDKString(u"en_us"), width, height, 10, 10,
                                                 pane.Get()));
        ASSERT_NE(library->GetGridWindow(), nullptr);
    }
    void MakePool(float width = 680)
    {
        recording.Attach(new RecordingManager(world.manager.Get()));
        pool.Attach(new KICChoicePoolItemDisplay(&owner, recording.Get(), KDKString(u"en_us"), width, 140, 10, 10));
        ASSERT_NE(pool->GetGridWindow(), nullptr);
    }
    float ClientWidth(KICItemDisplay* grid)
    {
        float w = 0, h = 0;
        grid->GetGridWindow()->GetClientSize(&w, &h);
        return w;
    }
    // A drag block holding `ids`, little-endian, with `extra` trailing bytes.
    static KDKPtr<KWSClipboard> Block(const std::vector<uint64_t>& ids, uint32_t extra = 0)
    {
        std::vector<uint8_t> bytes;
        for (uint64_t id : ids)
            for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<uint8_t>(id >> (8 * b)));
        for (uint32_t i = 0; i < extra; ++i) bytes.push_back(0xAB);
        KDKPtr<KWSClipboard> clipboard;
        KDKWindowFactory->CreateDragClipboard(&clipboard);
        KDKPtr<KOSData> data;
        KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, &data);
        clipboard->SetData(KICActivityItemClipboardFormat(), data.Get());
        return clipboard;
    }
    std::vector<uint64_t> PoolIds()
    {
        std::vector<uint64_t> ids;
        for (KICActivityItemDAO* item : KICElements<KICActivityItemDAO>(owner.pool.Get())) ids.push_back(item->GetId());
        return ids;
    }
    std::vector<uint32_t> Selected(KOMSelectionManager* selection)
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < selection->GetSelectedCount(); ++i)
            out.push_back(static_cast<uint32_t>(selection->GetSelectedItem(i)));
        return out;
    }

    RefineWorld world;
    StandInOwner owner;
    KDKPtr<RecordingManager> recording;
    KDKPtr<KICLibraryItemDisplay> library;
    KDKPtr<KICChoicePoolItemDisplay> pool;
    kpl::UINT_PTR m_timer = 0;
};

// Cells of 60 on a pitch of 65 from y = 5, centred on ten cells; a row wraps when the next cell and
// its gap would pass the width; the scrollable height counts rows of 65 plus 10, with at least
// one column however narrow the window.
TEST_F(RefineGridTest, LibraryCellsRowsAndScrollHeight)
{
    world.Build(pane.Get(), {u"Red", u"Blue"}, {23, 3}, 6);
    OwnerBuckets();
    MakeLibrary(702);
    const float client = ClientWidth(library.Get());
    EXPECT_EQ(library->GetLeftMargin(), static_cast<int32_t>(std::floor((client - 645) / 2)));
    const float bar = static_cast<float>(KDKWindowSystem->GetSystemSize(3).x);
    // No items: one row's margin only.
    EXPECT_FLOAT_EQ(library->GetVirtualSize(700, 0).height, 10);
    library->SetItems(BucketItems(KIC_ACTIVITY_MODE_TEXT).Get());
    ASSERT_EQ(library->GetCellCount(), 23u);
    const struct {
        float width, height;
    } sizes[] = {{700, 205}, {640, 205}, {130, 12 * 65 + 10}, {65, 23 * 65 + 10}, {50, 23 * 65 + 10}, {0, 23 * 65 + 10}};
    for (const auto& c : sizes) {
        const KOSSIZE size = library->GetVirtualSize(c.width, 0);
        EXPECT_FLOAT_EQ(size.height, c.height) << c.width;
        EXPECT_FLOAT_EQ(size.width, c.width - bar) << c.width;
    }
    // Geometry of the first cell and the wrap at 700 (ten columns) and 800 (eleven).
    const struct {
        float width;
        int32_t left;
        uint32_t perRow;
    } rows[] = {{700, 27, 10}, {640, -3, 9}, {800, 77, 11}};
    for (const auto& c : rows) {
        library->LayoutItems(c.width, 0, c.left);
        const KIC_ITEM_DISPLAY_INFO& first = library->GetCell(0);
        EXPECT_FLOAT_EQ(first.Cell.left, static_cast<float>(c.left));
        EXPECT_FLOAT_EQ(first.Cell.top, 5);
        EXPECT_FLOAT_EQ(first.Cell.right - first.Cell.left, 60);
        EXPECT_FLOAT_EQ(first.Cell.bottom - first.Cell.top, 60);
        EXPECT_FLOAT_EQ(first.Picture.left, c.left + 5.0f);
        EXPECT_FLOAT_EQ(first.Frame.top, 12);
        EXPECT_FLOAT_EQ(first.Mark.left, c.left + 44.0f);
        EXPECT_FLOAT_EQ(first.Badge.bottom, 66);
        EXPECT_FLOAT_EQ(library->GetCell(1).Cell.left - first.Cell.left, 65) << c.width;
        EXPECT_FLOAT_EQ(library->GetCell(c.perRow - 1).Cell.top, 5) << c.width;
        EXPECT_FLOAT_EQ(library->GetCell(c.perRow).Cell.top, 70) << c.width;
        EXPECT_FLOAT_EQ(library->GetCell(c.perRow).Cell.left, static_cast<float>(c.left)) << c.width;
    }
    // A cell without a picture keeps its name as text.
    EXPECT_FALSE(library->GetCell(0).Image.IsValid());
    EXPECT_EQ(U8(library->GetCell(0).Text).rfind("Item ", 0), 0u) << U8(library->GetCell(0).Text);
    // The choice pool's margin comes from its own window in the same way.
    MakePool(702);
    EXPECT_EQ(pool->GetLeftMargin(), static_cast<int32_t>(std::floor((ClientWidth(pool.Get()) - 645) / 2)));
}

// A picture is composed into a 60 x 60 thumbnail at (5, 5)-(55, 55) each time the cells are laid
// out: once in the library, twice in the choice pool (about 9.17 to 50.83).
TEST_F(RefineGridTest, ThumbnailsShrinkWithEachPass)
{
    KDKPtr<SolidPictures> pictures;
    pictures.Attach(new SolidPictures(0xFFFF0000));
    world.Build(pane.Get(), {u"Red", u"Blue"}, {4, 4}, 6, 0, pictures.Get());
    OwnerBuckets();
    owner.mode = KIC_ACTIVITY_MODE_IMAGE;
    MakeLibrary(700);
    MakePool(700);
    library->SetItems(BucketItems(KIC_ACTIVITY_MODE_IMAGE).Get());
    owner.pool = world.Pool(KIC_ACTIVITY_MODE_IMAGE);
    pool->SetItems(owner.pool.Get());
    auto pixels = [](KGSImage* image) {
        std::vector<uint32_t> out(60 * 60, 0);
        KDKPtr<KGSBitmapImage> bitmap;
        if (image != nullptr && image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)) &&
            bitmap.IsValid())
            bitmap->GetPixels(out.data());
        return out;
    };
    ASSERT_TRUE(library->GetCell(0).Image.IsValid());
    ASSERT_TRUE(pool->GetCell(0).Image.IsValid());
    const std::vector<uint32_t> once = pixels(library->GetCell(0).Image.Get());
    const std::vector<uint32_t> twice = pixels(pool->GetCell(0).Image.Get());
    auto at = [](const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * 60 + x] >> 24; };
    // Opaque inside the drawn square, clear outside.
    const struct {
        int x, y;
        bool inOnce, inTwice;
    } probes[] = {{4, 30, false, false}, {5, 30, true, false}, {30, 5, true, false}, {54, 30, true, false},
                  {55, 30, false, false}, {8, 30, true, false}, {10, 30, true, true}, {30, 10, true, true},
                  {49, 49, true, true}, {52, 30, true, false}};
    for (const auto& p : probes) {
        EXPECT_EQ(at(once, p.x, p.y) != 0, p.inOnce) << p.x << "," << p.y;
        EXPECT_EQ(at(twice, p.x, p.y) != 0, p.inTwice) << p.x << "," << p.y;
    }
}

// The manager hears a selection A, B, C as B, C, A; empty places add nothing.
TEST_F(RefineGridTest, SelectionReachesTheManagerWithTheFirstLast)
{
    world.Build(pane.Get(), {u"Red", u"Blue"}, {5, 5}, 6);
    OwnerBuckets();
    MakeLibrary(700);
    library->SetItems(BucketItems(KIC_ACTIVITY_MODE_TEXT).Get());
    for (uint32_t i : {0u, 2u, 3u}) library->GetSelection()->SelectItem(i);
    KDKPtr<KOSList> entering, leaving;
    EXPECT_TRUE(library->SetInclusion(KIC_INCLUSION_EXCLUDE, KIC_ACTIVITY_MODE_TEXT, &entering, &leaving));
    ASSERT_EQ(recording->inclusionCalls.size(), 1u);
    const uint64_t a = library->GetCell(0).Item->GetId(), b = library->GetCell(2).Item->GetId(),
                   c = library->GetCell(3).Item->GetId();
    EXPECT_EQ(recording->inclusionCalls[0], (std::vector<uint64_t>{b, c, a}));
    // In the pool, selected empty places are not handed on; the ids skip them.
    MakePool(700);
    owner.pool = world.Pool(KIC_ACTIVITY_MODE_TEXT);
    pool->SetItems(owner.pool.Get());
    const uint32_t items = owner.pool->GetCount();
    pool->GetSelectionManager()->SelectItem(0);
    pool->GetSelectionManager()->SelectItem(items);
    pool->GetSelectionManager()->SelectItem(items + 1);
    std::vector<uint64_t> ids;
    EXPECT_EQ(pool->GetSelectedItemIds(ids, pool->GetSelectionManager()), 1u);
    EXPECT_EQ(ids.size(), 3u);
    KDKPtr<KOSList> selection;
    EXPECT_EQ(pool->GetSelection(&selection), 3u);
    EXPECT_EQ(selection->GetCount(), 3u);
}

// A pool of 7 shows 20 cells; the empty picture is drawn on the eighth only; the empty places
// carry the empty entry's bubble.
TEST_F(RefineGridTest, PoolFillsTwentyPlaces)
{
    world.Build(pane.Get(), {u"Red", u"Blue"}, {5, 5}, 7);
    OwnerBuckets();
    MakePool(690);
    owner.pool = world.Pool(KIC_ACTIVITY_MODE_TEXT);
    ASSERT_EQ(owner.pool->GetCount(), 7u);
    pool->SetItems(owner.pool.Get());
    ASSERT_EQ(pool->GetCellCount(), 20u);
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(pool->GetCell(i).Item.IsValid(), i < 7) << i;
        EXPECT_TRUE(pool->GetCell(i).BucketImage.IsValid()) << i;
    }
    // The empty picture (blue ring) lies in the eighth cell only: look for its colour in each empty cell.
    const int left = 10 + 1, top = 10 + 1;
    for (uint32_t i : {7u, 8u, 12u}) {
        const KOSRECT cell = pool->GetCell(i).Cell;
        const bool found = HasColour(0xFF2668CE, left + static_cast<int>(cell.left) + 20, top + static_cast<int>(cell.top) + 17,
                                     left + static_cast<int>(cell.left) + 42, top + static_cast<int>(cell.top) + 39);
        EXPECT_EQ(found, i == 7) << i;
    }
}

// Drop positions: the right part of a cell and the left 7 pixels of the next one give that cell;
// left of cell 0 is the front; past cell 9 and before cell 10 give 9; far below gives none.
TEST_F(RefineGridTest, DropPositions)
{
    world.Build(pane.Get(), {u"Red", u"Blue"}, {5, 5}, 6);
    OwnerBuckets();
    MakePool(700);
    owner.pool = world.Pool(KIC_ACTIVITY_MODE_TEXT);
    pool->SetItems(owner.pool.Get());
    const KOSRECT c3 = pool->GetCell(3).Cell, c4 = pool->GetCell(4).Cell, c0 = pool->GetCell(0).Cell,
                  c9 = pool->GetCell(9).Cell, c10 = pool->GetCell(10).Cell;
    const struct {
        float x, y;
        bool found;
        int32_t position;
    } cases[] = {{c3.right - 5, c3.top + 30, true, 3}, {c4.left + 6, c4.top + 30, true, 3},
                 {c4.left + 8, c4.top + 30, true, 4}, {c0.left + 2, c0.top + 30, true, -1},
                 {c9.right + 14, c9.top + 30, true, 9}, {c10.left + 3, c10.top + 30, true, 9},
                 {c0.left + 30, 139, false, 0}};
    for (const auto& c : cases) {
        int32_t position = 99;
        EXPECT_EQ(pool->FindDropPosition(c.x, c.y, &position), c.found) << c.x << "," << c.y;
        if (c.found) {
            EXPECT_EQ(position, c.position) << c.x << "," << c.y;
        }
    }
}

// Reordering by dragged ids, one table: the dragged items land after the last undragged item up to
// the drop position, keeping their order, and are selected there. A block from another process
// holds whole ids only: trailing bytes are ignored; foreign data and unknown ids move nothing.
TEST_F(RefineGridTest, DroppedIdsReorderThePool)
{
    world.Build(pane.Get(), {u"Red", u"Blue"}, {5, 5}, 5);
    OwnerBuckets();
    MakePool(700);
    const KDKPtr<KOSList> original = world.Pool(KIC_ACTIVITY_MODE_TEXT);
    ASSERT_EQ(original->GetCount(), 5u);
    std::vector<uint64_t> abcde;
    for (KICActivityItemDAO* item : KICElements<KICActivityItemDAO>(original.Get())) abcde.push_back(item->GetId());
    const uint64_t A = abcde[0], B = abcde[1], C = abcde[2], D = abcde[3], E = abcde[4];
    const struct {
        size_t poolSize;
        std::vector<uint64_t> dragged;
        uint32_t extra;
        int32_t position;
        std::vector<uint64_t> order;
        std::vector<uint32_t> selected;
    } cases[] = {
        {5, {B, D}, 0, 3, {A, C, B, D, E}, {2, 3}},
        {5, {A}, 0, -1, {A, B, C, D, E}, {0}},
        {3, {A}, 0, 10, {B, C, A}, {2}},
        {5, {E}, 5, 0, {A, E, B, C, D}, {1}},
        {5, {0x1234567800000000ull}, 0, 1, {A, B, C, D, E}, {2}},
        {5, {}, 7, 1, {A, B, C, D, E}, {}},
    };
    for (const auto& c : cases) {
        owner.pool.Attach(KICNewList());
        const std::vector<KOSInterface*> items = KICElements<KOSInterface>(original.Get());
        for (size_t i = 0; i < c.poolSize; ++i) owner.pool->AddTail(items[i]);
        pool->SetItems(owner.pool.Get());
        const KOSRECT cell = pool->GetCell(static_cast<uint32_t>(std::max(c.position, 0))).Cell;
        const float x = c.position < 0 ? cell.left + 2 : cell.left + 30, y = cell.top + 30;
        const KDKPtr<KWSClipboard> block = Block(c.dragged, c.extra);
        pool->MoveItemsInChoicePool(block.Get(), x, y);
        EXPECT_EQ(PoolIds(), c.order) << c.position << " with " << c.dragged.size() << " ids";
        EXPECT_EQ(Selected(pool->GetSelectionManager()), c.selected) << c.position;
    }
    // The 13-byte block holds one id.
    const std::vector<uint8_t> thirteen = {1, 0, 0, 0, 0, 0, 0, 2, 9, 9, 9, 9, 9};
    EXPECT_EQ(KICChoicePoolItemDisplay::ReadDraggedIds(thirteen.data(), 13), (std::vector<uint64_t>{0x0200000000000001ull}));
    EXPECT_TRUE(KICChoicePoolItemDisplay::ReadDraggedIds(thirteen.data(), 7).empty());
    // Data in another format: no drop effect, nothing moves, the marker stays where it was.
    owner.pool = world.Pool(KIC_ACTIVITY_MODE_TEXT);
    pool->SetItems(owner.pool.Get());
    const std::vector<uint64_t> before = PoolIds();
    KDKPtr<KWSClipboard> foreign;
    KDKWindowFactory->CreateDragClipboard(&foreign);
    KDKPtr<KOSData> text;
    KDKObjectFactory->CreateData("abcdefgh", 8, false, &text);
    foreign->SetData(KDKWindowFactory->RegisterClipboardFormat(&IID_KOSData), text.Get());
    const KOSRECT c1 = pool->GetCell(1).Cell;
    uint32_t effect = 77;
    pool->OnDrop(pool->GetGridWindow(), 0, c1.left + 30, c1.top + 30, foreign.Get(), 3, &effect);
    EXPECT_EQ(effect, 77u);
    EXPECT_EQ(PoolIds(), before);
    // Our own format while dragging: a move, the marker right of the cell, drawn in blue.
    const KDKPtr<KWSClipboard> own = Block({before[0]});
    pool->OnDragEnter(pool->GetGridWindow(), 0, c1.left + 30, c1.top + 30, own.Get(), 3, &effect);
    EXPECT_EQ(effect, 2u);
    EXPECT_TRUE(pool->IsInternalDrag());
    EXPECT_FLOAT_EQ(pool->GetDropMarker()[0].x, c1.right + 3);
    EXPECT_FLOAT_EQ(pool->GetDropMarker()[1].y, c1.bottom);
    // The marker is drawn in the gap after the cell, in blue; the gap is white without it.
    const int mx = 10 + static_cast<int>(c1.right) + 3, my = 10 + static_cast<int>(c1.top) + 30;
    EXPECT_TRUE(HasColour(0xFF2668CE, mx - 2, my - 5, mx + 2, my + 5));
    pool->OnDragLeave(pool->GetGridWindow(), 0, 0, 0, own.Get(), 3, &effect);
    EXPECT_FALSE(pool->IsInternalDrag());
    EXPECT_FALSE(HasColour(0xFF2668CE, mx - 2, my - 5, mx + 2, my + 5));
}

// A right click on a selection holding an item opens the item menu with a separator and the
// bucket entries; on empty places only, the empty-cell menu. Two commits on the first empty place
// (the press and the release of a left click) open the empty-cell menu at the cell's centre.
TEST_F(RefineGridTest, PoolMenus)
{
    world.Build(pane.Get(), {u"Red", u"Blue"}, {5, 5}, 6);
    OwnerBuckets();
    MakePool(700);
    owner.pool = world.Pool(KIC_ACTIVITY_MODE_TEXT);
    pool->SetItems(owner.pool.Get());
    const uint32_t items = owner.pool->GetCount();
    KOMSelectionManager* selection = pool->GetSelectionManager();
    selection->SelectItem(0);
    selection->SelectItem(items + 2);
    pool->OnContextMenu(20, 30);
    ASSERT_EQ(g_menus.size(), 1u);
    EXPECT_EQ(g_menus[0].name, u"MENU_IMAGE_CONTEXT");
    EXPECT_TRUE(g_menus[0].separator);
    // Include, exclude, clear, the separator, then one entry per bucket (two and the empty entry).
    ASSERT_EQ(g_menus[0].ids.size(), 3u + 1u + owner.buckets.size());
    EXPECT_EQ(g_menus[0].ids.back(), owner.buckets.back().CommandId);
    selection->ClearSelection();
    selection->SelectItem(items + 2);
    pool->OnContextMenu(5, 6);
    ASSERT_EQ(g_menus.size(), 2u);
    EXPECT_EQ(g_menus[1].name, u"MENU_IMAGE_CONTEXT_EMPTY");
    EXPECT_EQ(g_menus[1].ids.size(), owner.buckets.size());
    // A left click on the first empty place, then one on another empty place.
    const KOSRECT first = pool->GetCell(items).Cell;
    Click(10, 10, (first.left + first.right) / 2 + 1, (first.top + first.bottom) / 2 + 1);
    PumpWindowMessages(40);
    ASSERT_EQ(g_menus.size(), 3u);
    EXPECT_EQ(g_menus[2].name, u"MENU_IMAGE_CONTEXT_EMPTY");
    EXPECT_FLOAT_EQ(g_menus[2].x, (first.left + first.right) / 2);
    EXPECT_FLOAT_EQ(g_menus[2].y, (first.top + first.bottom) / 2);
    const KOSRECT later = pool->GetCell(items + 3).Cell;
    Click(10, 10, later.left + 30, later.top + 30);
    PumpWindowMessages(40);
    EXPECT_EQ(g_menus.size(), 3u);
    // A command arriving with no menu held does nothing.
    pool->OnCommand(pool->GetGridWindow(), owner.buckets[0].CommandId);
    EXPECT_TRUE(owner.changed.empty());
}

} // namespace
