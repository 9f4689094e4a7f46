// The folder tree, the search pane and the item grid.
#include <cmath>
#include <fstream>

#include "GalleryPicture.h"
#include "GalleryWindowTest.h"
#include "KSAContentWindow.h"
#include "KSAGalleryItem.h"
#include "KSANavigationWindow.h"
#include "KSASearchWindow.h"
#include "KSAGalleryIds.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSString.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSWindowTable.h"
#include "kws/KWSWindowEvents.h"

namespace {

// A top-level window the panes live in.
class PaneTest : public GalleryWindowTest {
protected:
    void SetUp() override
    {
        GalleryWindowTest::SetUp();
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"GALLERY_TEST", 0, 0, 320, 500, KWS_STYLE_VISIBLE, 0, nullptr,
                                                   &parent));
        GalleryPump(10);
    }
    void TearDown() override
    {
        if (parent.IsValid()) parent->Close();
        parent.Release();
        GalleryWindowTest::TearDown();
    }
    KDKPtr<KWSWindow> parent;
};

KDKPtr<KSAGalleryItem> FolderItem(KSAGalleryManager& manager, const char16_t* path)
{
    KDKPtr<KSAGalleryItem> item;
    EXPECT_TRUE(KSAGalleryItem::CreateFolderItem(&manager, path, &item, false, false));
    return item;
}

} // namespace

// ---- The folder tree -----------------------------------------------------------------------------

TEST_F(PaneTest, TreeNodesAreMadeWithTheirParentsAndSortedByLowerCaseName)
{
    KSANavigationWindow* tree = new KSANavigationWindow(parent.Get(), manager.get());
    ASSERT_NE(tree->Window(), nullptr);
    const uint16_t root = tree->AddFolderNode(u"\\Gallery", 1, true);
    ASSERT_NE(root, KWS_NO_ITEM);
    EXPECT_EQ(tree->Window()->GetParentItem(root), KWS_TREE_ROOT);
    // The first node made is selected.
    EXPECT_EQ(tree->GetSelectedPath(), u"\\Gallery");
    const uint16_t cats = tree->AddFolderNode(u"\\Gallery\\Animals\\Cats", 1, true);
    const uint16_t animals = tree->NodeOf(u"\\Gallery\\Animals");
    ASSERT_NE(animals, KWS_NO_ITEM);
    EXPECT_EQ(tree->Window()->GetParentItem(animals), root);
    EXPECT_EQ(tree->Window()->GetParentItem(cats), animals);
    EXPECT_EQ(tree->AddFolderNode(u"\\Gallery\\Animals\\Cats", 1, true), cats);
    EXPECT_EQ(tree->AddFolderNode(u"NoSlash", 1, true), KWS_NO_ITEM);
    for (const char16_t* name : {u"\\Gallery\\Zebra", u"\\Gallery\\apple", u"\\Gallery\\Mango"})
        tree->AddFolderNode(name, 1, true);
    const std::vector<std::u16string> sorted{u"Animals", u"apple", u"Mango", u"Zebra"};
    EXPECT_EQ(tree->ChildLabels(root), sorted);
    // Unsorted nodes go last.
    tree->AddFolderNode(u"\\Gallery\\Aardvark", 1, false);
    EXPECT_EQ(tree->ChildLabels(root).back(), u"Aardvark");
    // Removing a node takes its sub-tree.
    tree->RemoveFolderNode(u"\\Gallery\\Animals");
    EXPECT_EQ(tree->NodeOf(u"\\Gallery\\Animals"), KWS_NO_ITEM);
    EXPECT_EQ(tree->NodeOf(u"\\Gallery\\Animals\\Cats"), KWS_NO_ITEM);
    tree->Release();
}

TEST_F(PaneTest, RootsAndProtectedFoldersCannotBeRenamed)
{
    KSANavigationWindow* tree = new KSANavigationWindow(parent.Get(), manager.get());
    ASSERT_NE(tree->Window(), nullptr);
    struct Case {
        const char16_t* path;
        bool editable;
    };
    const Case cases[] = {{u"\\Gallery", false}, {u"\\Gallery\\Pets", true}, {u"\\Vote\\Results", false}};
    for (const Case& c : cases) {
        tree->AddFolderNode(c.path, 1, true);
        tree->SelectFolderNode(c.path);
        EXPECT_EQ(tree->GetSelectedPath(), c.path);
        EXPECT_EQ(tree->CanEditSelected(), c.editable) << kpl::ToUtf8(c.path);
    }
    tree->Release();
}

TEST_F(PaneTest, SelectingANodeOpensItsFolderAndTheManagerFillsTheTree)
{
    GalleryWindowsForTest views(manager.get());
    KSANavigationWindow* tree = views.windows.NavigationWindow();
    manager->EnsureFolder(u"\\Gallery\\Pets");
    const uint16_t pets = tree->NodeOf(u"\\Gallery\\Pets");
    ASSERT_NE(pets, KWS_NO_ITEM);
    manager->SelectFolder(u"\\Gallery");
    EXPECT_EQ(tree->GetSelectedPath(), u"\\Gallery");
    tree->Window()->SetSelectedItem(pets);
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return manager->CurrentFolder() == u"\\Gallery\\Pets"; }));
    // The grid shows the folder's name and its folder group.
    EXPECT_EQ(views.windows.ContentWindow()->Group(KSA_ITEM_FOLDER).items.size(), 0u);
}

// ---- The search pane -----------------------------------------------------------------------------

TEST(GallerySearchText, TrailingSpacesAreDropped)
{
    EXPECT_EQ(KSASearchTextOf(u"cat "), u"cat");
    EXPECT_EQ(KSASearchTextOf(u"   "), u"");
    EXPECT_EQ(KSASearchTextOf(u" big cat  "), u" big cat");
}

TEST_F(PaneTest, TheCancelButtonFollowsTheEditsText)
{
    KSASearchWindow* search = new KSASearchWindow(parent.Get(), nullptr);
    ASSERT_NE(search->Edit(), nullptr);
    ASSERT_NE(search->CancelButton(), nullptr);
    float w = 0, h = 0;
    search->Window()->SetSize(268, 30);
    search->Window()->UpdateLayout(false);
    search->Window()->GetSize(&w, &h);
    EXPECT_GT(h, 10);
    EXPECT_LT(h, 60);
    // The label, the edit filling the row and the button after it, all shown.
    float lx = 0, ly = 0, lw = 0, lh = 0, ex = 0, ey = 0, ew = 0, eh = 0, bx = 0, by = 0, bw = 0, bh = 0;
    KWSWindow* label = nullptr;
    for (uint32_t i = 0; i < search->Window()->GetElementCount(); ++i) {
        KDKPtr<KWSWindow> element;
        if (search->Window()->GetElementAt(i, &element) && element.IsValid() && element->GetID() != search->Edit()->GetID() &&
            element->GetID() != search->CancelButton()->GetID())
            label = element.Get();
    }
    ASSERT_NE(label, nullptr);
    label->GetPosition(&lx, &ly);
    label->GetSize(&lw, &lh);
    search->Edit()->GetPosition(&ex, &ey);
    search->Edit()->GetSize(&ew, &eh);
    search->CancelButton()->GetPosition(&bx, &by);
    search->CancelButton()->GetSize(&bw, &bh);
    EXPECT_GT(lw, 10);
    EXPECT_GT(ew, 80);
    EXPECT_GE(ex, lx + lw);
    EXPECT_NEAR(ly + lh / 2, ey + eh / 2, 1);
    EXPECT_NEAR(by, ey, 1);
    EXPECT_GE(bx, ex + ew);
    EXPECT_LE(bx + bw, 268);
    EXPECT_TRUE(search->Edit()->IsVisible());
    EXPECT_FALSE(search->CancelButton()->IsEnabled());
    for (const char16_t* text : {u"cat ", u"   "}) {
        search->CancelButton()->SetEnabled(false);
        KDKPtr<KWSTextWindow> edit;
        ASSERT_TRUE(search->Edit()->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&edit)));
        edit->SetWindowText(text);
        // The edit's change event reaches the pane.
        EXPECT_TRUE(PumpWindowMessagesUntil([&] { return search->CancelButton()->IsEnabled(); })) << kpl::ToUtf8(text);
    }
    EXPECT_EQ(search->GetSearchText(), u"   ");
    search->ClearSearch();
    EXPECT_EQ(search->GetSearchText(), u"");
    EXPECT_FALSE(search->CancelButton()->IsEnabled());
    // Cancel on an empty edit does nothing (the button stays as it is).
    search->CancelButton()->SetEnabled(true);
    search->ClearSearch();
    EXPECT_TRUE(search->CancelButton()->IsEnabled());
    search->Release();
}

// ---- The item grid -------------------------------------------------------------------------------

TEST(GalleryProcessingFrames, AFrameCountBelowOneCountsAsOne)
{
    EXPECT_EQ(KSAProcessingFrameCount(u"8"), 8u);
    EXPECT_EQ(KSAProcessingFrameCount(u"0"), 1u);
    EXPECT_EQ(KSAProcessingFrameCount(u"-3"), 1u);
    EXPECT_EQ(KSAProcessingFrameCount(u"many"), 1u);
    EXPECT_EQ(KSAProcessingFrameCount(nullptr), 1u);
}

TEST_F(PaneTest, CellsFollowTheRowRule)
{
    KSAContentWindow* grid = new KSAContentWindow(parent.Get(), manager.get(), nullptr, nullptr);
    ASSERT_NE(grid->Window(), nullptr);
    grid->Window()->SetSize(300, 400);
    float cw = 0, ch = 0;
    grid->Window()->GetClientSize(&cw, &ch);
    // A client of 300 pixels (the frame's edge and a hidden scroll bar aside).
    grid->Window()->SetSize(300 + (300 - cw), 400);
    grid->SetLabelSize(66, 26);
    grid->Group(KSA_ITEM_FOLDER).SetExpanded(true);
    std::vector<KDKPtr<KSAGalleryItem>> items;
    for (const char16_t* path : {u"\\Gallery\\A", u"\\Gallery\\B", u"\\Gallery\\C", u"\\Gallery\\D"})
        items.push_back(FolderItem(*manager, path));
    grid->ShowItems(items);
    const std::vector<KOSRECT>& cells = grid->ItemRects();
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].left, 10);
    EXPECT_EQ(cells[1].left, 91);
    EXPECT_EQ(cells[2].left, 172);
    EXPECT_EQ(cells[3].left, 10);
    EXPECT_EQ(cells[0].right - cells[0].left, 66);
    EXPECT_EQ(cells[0].bottom - cells[0].top, 26 + 55);
    EXPECT_EQ(cells[3].top, cells[0].top + (26 + 55) + 15);
    // Under the caption bar: the first cell below the group's header.
    EXPECT_EQ(cells[0].top, grid->CaptionHeight() + 10 + grid->Group(KSA_ITEM_FOLDER).headerRect.bottom -
                                grid->Group(KSA_ITEM_FOLDER).headerRect.top + 2 + 10);
    grid->Release();
}

TEST_F(PaneTest, GroupsOpenPerFolderOrByTheirDefault)
{
    KSAContentWindow* grid = new KSAContentWindow(parent.Get(), manager.get(), nullptr, nullptr);
    KSAContentGroup& images = grid->Group(KSA_ITEM_IMAGE);
    KSAContentGroup& vote = grid->Group(KSA_ITEM_VOTE);
    // Every group starts closed; the vote group is open in the vote root only.
    grid->SetGroupFolder(u"\\Gallery");
    EXPECT_FALSE(images.IsExpanded());
    EXPECT_FALSE(vote.IsExpanded());
    grid->SetGroupFolder(u"\\Vote");
    EXPECT_TRUE(vote.IsExpanded());
    // A toggle there removes the folder's own entry and sets the default for every folder.
    vote.SetExpanded(!vote.IsExpanded());
    EXPECT_FALSE(vote.IsExpanded());
    vote.SetExpanded(true);
    grid->SetGroupFolder(u"\\Gallery\\Pets");
    EXPECT_TRUE(vote.IsExpanded());
    // A toggle in one folder applies to every folder without an entry.
    images.SetExpanded(true);
    grid->SetGroupFolder(u"\\Gallery");
    EXPECT_TRUE(images.IsExpanded());
    grid->Release();
}

TEST_F(PaneTest, AGroupWithoutItemsHasNoHeaderAndAClickTogglesOnlyWithoutMoving)
{
    KSAContentWindow* grid = new KSAContentWindow(parent.Get(), manager.get(), nullptr, nullptr);
    grid->Window()->SetSize(300, 400);
    grid->ShowItems({FolderItem(*manager, u"\\Gallery\\A")});
    const KOSRECT header = grid->Group(KSA_ITEM_FOLDER).headerRect;
    EXPECT_GT(header.bottom, header.top);
    const KOSRECT empty = grid->Group(KSA_ITEM_IMAGE).headerRect;
    EXPECT_EQ(empty.right - empty.left, 0);
    EXPECT_EQ(empty.bottom, 0);
    EXPECT_TRUE(grid->ItemRects().empty());
    const float x = 40, y = (header.top + header.bottom) / 2;
    KWSWindow* w = grid->Window();
    // Moved 6 pixels in one direction: no toggle.
    grid->OnMouseDown(w, 1, x, y, 0);
    grid->OnMouseUp(w, 1, x + 6, y, 0);
    EXPECT_TRUE(grid->ItemRects().empty());
    grid->OnMouseDown(w, 1, x, y, 0);
    grid->OnMouseUp(w, 1, x + 2, y + 1, 0);
    EXPECT_EQ(grid->ItemRects().size(), 1u);
    grid->Release();
}

TEST_F(PaneTest, TheCaptionBarShowsTheFolder)
{
    KSAContentWindow* grid = new KSAContentWindow(parent.Get(), manager.get(), nullptr, nullptr);
    grid->Window()->SetSize(300, 400);
    manager->SelectFolder(u"\\Gallery");
    grid->ShowItems({});
    EXPECT_EQ(Pixel(grid->Window(), 290, 2), 0xFFD4DEF4u);
    EXPECT_EQ(Pixel(grid->Window(), 290, static_cast<int>(grid->CaptionHeight()) + 20), 0xFFC8C8C8u);
    grid->Release();
}

// Audio, video and flash items carry their kind's 20-pixel disc at the preview's lower right
// corner, drawn with opacity 150 over what lies below: the same picture shown as a media item of
// each kind differs from the plain picture exactly inside that square.
TEST_F(PaneTest, MediaItemsShowTheirKindsMarkHalfSeeThroughAtThePreviewsCorner)
{
    KDKPtr<KSAGalleryItem> picture = AddPicture(*manager, u"Cat", u"\\Gallery");
    ASSERT_TRUE(picture.IsValid());
    // The picture's index record read back as a media item of `category`.
    const std::u16string record = manager->DataFolder() + u"media-record";
    auto mediaItem = [&](uint32_t category) {
        {
            KDKPtr<KOSIO> out;
            out.Attach(KSAOpenFile(record, KOS_IO_WRITE | KOS_IO_CREATE));
            EXPECT_TRUE(picture->WriteIndexRecord(out.Get()));
        }
        std::fstream bytes(kpl::ToUtf8(record), std::ios::in | std::ios::out | std::ios::binary);
        const uint32_t kind = KSA_ITEM_MULTIMEDIA;
        bytes.write(reinterpret_cast<const char*>(&kind), 4);
        bytes.seekp(20);
        bytes.write(reinterpret_cast<const char*>(&category), 4);
        bytes.close();
        KDKPtr<KOSIO> in;
        in.Attach(KSAOpenFile(record, KOS_IO_READ));
        KDKPtr<KSAGalleryItem> item;
        EXPECT_TRUE(KSAGalleryItem::ReadIndexRecord(manager.get(), in.Get(), &item));
        return item;
    };
    KSAContentWindow* grid = new KSAContentWindow(parent.Get(), manager.get(), nullptr, nullptr);
    grid->Window()->SetSize(300, 400);
    grid->Group(KSA_ITEM_IMAGE).SetExpanded(true);
    grid->Group(KSA_ITEM_MULTIMEDIA).SetExpanded(true);
    // One item alone in the grid: its cell, and the pixels of its preview's square and one pixel
    // round it.
    KDKPtr<KGSImage> preview;
    ASSERT_TRUE(picture->GetPreviewImage(&preview));
    const int kPreviewWidth = static_cast<int>(preview->GetWidth());
    struct Shown {
        KOSRECT cell{};
        std::vector<uint32_t> pixels; // (21 + 2) x (21 + 2) from (x + w - 16, y + w - 16)
        uint32_t At(int dx, int dy) const { return pixels[static_cast<size_t>((dy + 1) * 22 + dx + 1)]; }
    };
    auto show = [&](const KDKPtr<KSAGalleryItem>& item) {
        Shown shown;
        grid->ShowItems({item});
        EXPECT_EQ(grid->ItemRects().size(), 1u);
        if (grid->ItemRects().empty()) return shown;
        shown.cell = grid->ItemRects()[0];
        const int x = static_cast<int>(std::floor(shown.cell.left + (shown.cell.right - shown.cell.left - kPreviewWidth) / 2.0f));
        const int y = static_cast<int>(shown.cell.top);
        for (int dy = -1; dy <= 20; ++dy)
            for (int dx = -1; dx <= 20; ++dx)
                shown.pixels.push_back(Pixel(grid->Window(), x + kPreviewWidth - 15 + dx, y + kPreviewWidth - 15 + dy));
        return shown;
    };
    const Shown plain = show(picture);
    ASSERT_EQ(plain.pixels.size(), 22u * 22u);
    // Opacity 150 of a disc's colour over the pixel below, channel by channel.
    auto blendOf = [](uint32_t under, uint32_t disc, uint32_t over) {
        for (int shift : {16, 8, 0}) {
            const int u = static_cast<int>((under >> shift) & 0xFF), d = static_cast<int>((disc >> shift) & 0xFF);
            if (std::abs(static_cast<int>((over >> shift) & 0xFF) - (d * 150 + u * 105 + 127) / 255) > 2) return false;
        }
        return true;
    };
    // Each kind's disc colour (resources/make_images.py): radius 9 about (9.5, 9.5) of its square.
    const struct {
        uint32_t category, disc;
    } kinds[] = {{2, 0xA02828}, {4, 0xC87814}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.category);
        KDKPtr<KSAGalleryItem> media = mediaItem(kind.category);
        ASSERT_TRUE(media.IsValid());
        EXPECT_EQ(media->GetCategory(), kind.category);
        const Shown marked = show(media);
        ASSERT_EQ(marked.pixels.size(), plain.pixels.size());
        EXPECT_EQ(marked.cell.left, plain.cell.left);
        EXPECT_EQ(marked.cell.top, plain.cell.top);
        // Across the middle row and column the disc spans 1..18 of the square; outside the square
        // (and in its transparent edge) the picture is as it was.
        for (int d : {1, 9, 18}) {
            EXPECT_TRUE(blendOf(plain.At(d, 9), kind.disc, marked.At(d, 9))) << "row 9, column " << d << ": " << std::hex
                                                                          << marked.At(d, 9) << " over " << plain.At(d, 9);
            EXPECT_TRUE(blendOf(plain.At(9, d), kind.disc, marked.At(9, d))) << "column 9, row " << d << ": " << std::hex
                                                                          << marked.At(9, d) << " over " << plain.At(9, d);
        }
        for (int d : {-1, 0, 19, 20}) {
            EXPECT_EQ(marked.At(d, 9), plain.At(d, 9)) << "row 9, column " << d;
            EXPECT_EQ(marked.At(9, d), plain.At(9, d)) << "column 9, row " << d;
        }
    }
    // An audio item shows the 50-pixel speaker preview; its blue disc's right edge lies beyond
    // the preview, over the grid's background.
    KDKPtr<KSAGalleryItem> audio = mediaItem(1);
    ASSERT_TRUE(audio.IsValid());
    grid->ShowItems({audio});
    ASSERT_EQ(grid->ItemRects().size(), 1u);
    constexpr int kSpeakerWidth = 50;
    const KOSRECT cell = grid->ItemRects()[0];
    const int ax = static_cast<int>(std::floor(cell.left + (cell.right - cell.left - kSpeakerWidth) / 2.0f)) + kSpeakerWidth - 15;
    const int ay = static_cast<int>(cell.top) + kSpeakerWidth - 15;
    const uint32_t background = Pixel(grid->Window(), ax + 19, ay + 9);
    EXPECT_EQ(background, Pixel(grid->Window(), ax + 20, ay + 9));
    EXPECT_TRUE(blendOf(background, 0x283C78, Pixel(grid->Window(), ax + 18, ay + 9)))
        << std::hex << Pixel(grid->Window(), ax + 18, ay + 9) << " over " << background;
    grid->Release();
}

TEST_F(PaneTest, FramesRunRoundTheStrip)
{
    KSAContentWindow* grid = new KSAContentWindow(parent.Get(), manager.get(), nullptr, nullptr);
    grid->SetFrameCount(4);
    std::vector<uint32_t> frames;
    for (int i = 0; i < 5; ++i) {
        frames.push_back(grid->CurrentFrame());
        grid->AdvanceProcessingFrame();
    }
    EXPECT_EQ(frames, (std::vector<uint32_t>{0, 1, 2, 3, 0}));
    grid->Release();
}

// ---- Folder data on the tree -----------------------------------------------------------------------

TEST(GalleryTreeDropEffect, MoveOnlyForOwnDataAndControlPrefersCopy)
{
    struct Case {
        bool own;
        uint32_t offered;
        bool control, canPaste;
        uint32_t effect;
    };
    const Case cases[] = {
        {true, 3, false, true, 2},  {true, 3, true, true, 1},  {true, 2, true, true, 2},
        {false, 3, false, true, 1}, {false, 2, false, true, 0}, {true, 0, false, true, 0},
        {true, 3, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KSATreeDropEffect(c.own, c.offered, c.control, c.canPaste), c.effect)
            << c.own << " " << c.offered << " " << c.control << " " << c.canPaste;
}

namespace {

// A drag clipboard holding `bytes` in the manager's folder format.
KDKPtr<KWSClipboard> FolderData(KSAGalleryManager& manager, const std::u16string& text, bool withZero = true)
{
    KDKPtr<KWSClipboard> clipboard;
    EXPECT_TRUE(KDKWindowFactory->CreateDragClipboard(&clipboard));
    KDKPtr<KOSData> block;
    const size_t units = text.size() + (withZero ? 1 : 0);
    KDKObjectFactory->CreateData(text.c_str(), static_cast<uint32_t>(units * 2), false, &block);
    clipboard->SetData(KWS_CLIPBOARD_REGISTERED | manager.FolderFormat(), block.Get());
    return clipboard;
}

} // namespace

class FolderDropTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        manager->SetClipboardFormats(KDKWindowFactory->RegisterClipboardFormat(&KSA_FOLDER_FORMAT_ID),
                                     KDKWindowFactory->RegisterClipboardFormat(&KSA_ITEM_FORMAT_ID));
        views = std::make_unique<GalleryWindowsForTest>(manager.get());
        tree = views->windows.NavigationWindow();
        for (const char16_t* path : {u"\\Gallery\\Animals\\Cats", u"\\Gallery\\Zoo"}) manager->EnsureFolder(path);
    }
    void TearDown() override
    {
        views.reset();
        PaneTest::TearDown();
    }
    std::unique_ptr<GalleryWindowsForTest> views;
    KSANavigationWindow* tree = nullptr;
};

TEST_F(FolderDropTest, AFolderMovedOntoAnotherEndsUpBelowItAndLeavesItsPlace)
{
    const KDKPtr<KWSClipboard> data = FolderData(*manager, u"\\Gallery\\Animals");
    manager->SelectFolder(u"\\Gallery\\Zoo");
    EXPECT_TRUE(manager->CanPaste(data.Get()));
    const uint32_t applied = tree->DropData(data.Get(), KWS_DROP_MOVE);
    EXPECT_EQ(applied, KWS_DROP_MOVE);
    tree->FinishFolderDrag(u"\\Gallery\\Animals", applied);
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery\\Zoo\\Animals"));
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery\\Zoo\\Animals\\Cats"));
    EXPECT_FALSE(manager->FolderExists(u"\\Gallery\\Animals"));
    EXPECT_NE(tree->NodeOf(u"\\Gallery\\Zoo\\Animals\\Cats"), KWS_NO_ITEM);
    EXPECT_EQ(tree->NodeOf(u"\\Gallery\\Animals"), KWS_NO_ITEM);
}

TEST_F(FolderDropTest, AMoveIntoItsOwnSubFolderIsRefusedAndTheSourceStays)
{
    const KDKPtr<KWSClipboard> data = FolderData(*manager, u"\\Gallery\\Animals");
    manager->SelectFolder(u"\\Gallery\\Animals\\Cats");
    EXPECT_FALSE(manager->CanPaste(data.Get()));
    // The drop reports what was applied, so the source does not delete its folder.
    const uint32_t applied = tree->DropData(data.Get(), KWS_DROP_MOVE);
    EXPECT_EQ(applied, 0u);
    tree->FinishFolderDrag(u"\\Gallery\\Animals", applied);
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery\\Animals"));
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery\\Animals\\Cats"));
    EXPECT_FALSE(manager->FolderExists(u"\\Gallery\\Animals\\Cats\\Animals"));
}

TEST_F(FolderDropTest, FolderDataWithoutAZeroInItsBlockOrIntoAProtectedRootCannotBePasted)
{
    manager->SelectFolder(u"\\Gallery\\Zoo");
    EXPECT_FALSE(manager->CanPaste(FolderData(*manager, u"\\Gallery\\Animals", false).Get()));
    EXPECT_FALSE(manager->CanPaste(FolderData(*manager, u"Gallery\\Animals").Get()));
    // The dragged items' marker without items.
    KDKPtr<KWSClipboard> items;
    ASSERT_TRUE(KDKWindowFactory->CreateDragClipboard(&items));
    KDKPtr<KOSData> marker;
    KDKObjectFactory->CreateData("", 0, false, &marker);
    items->SetData(KWS_CLIPBOARD_REGISTERED | manager->ItemFormat(), marker.Get());
    EXPECT_FALSE(manager->CanPaste(items.Get()));
    // Copying the current folder puts pasteable data on a clipboard; never into the Vote root.
    KDKPtr<KWSClipboard> copy;
    ASSERT_TRUE(KDKWindowFactory->CreateDragClipboard(&copy));
    manager->SelectFolder(u"\\Gallery\\Animals\\Cats");
    ASSERT_TRUE(manager->CopyFolderCommand(copy.Get()));
    manager->SelectFolder(u"\\Gallery\\Zoo");
    EXPECT_TRUE(manager->CanPaste(copy.Get()));
    EXPECT_EQ(manager->DropOnFolder(copy.Get(), 1, u"\\Vote"), 0u);
    manager->SelectFolder(u"\\Vote");
    EXPECT_FALSE(manager->CanPaste(copy.Get()));
}

TEST_F(FolderDropTest, TheFolderMenuFollowsTheFolder)
{
    const uint16_t install = KDKWindowTable->GetCommandID(u"MENU_ITEM_INSTALL");
    const uint16_t copy = KDKWindowTable->GetCommandID(u"MENU_ITEM_COPY");
    const uint16_t remove = KDKWindowTable->GetCommandID(u"MENU_ITEM_DELETE");
    const uint16_t rename = KDKWindowTable->GetCommandID(u"MENU_ITEM_RENAME");
    const uint16_t newFolder = KDKWindowTable->GetCommandID(u"MENU_ITEM_NEW_FOLDER");
    const uint16_t properties = KDKWindowTable->GetCommandID(u"MENU_ITEM_PROPERTIES");
    // An Imports pack with something in it can be installed: its entry and separator are there.
    manager->EnsureFolder(u"\\Imports\\Animals Pack\\Birds");
    manager->SelectFolder(u"\\Imports\\Animals Pack");
    KDKPtr<KWSMenuWindow> menu = tree->BuildContextMenu();
    ASSERT_TRUE(menu.IsValid());
    EXPECT_EQ(menu->GetItemIndex(install), 0u);
    const uint16_t withInstall = menu->GetItemCount();
    // A Gallery folder: no install entry nor the separator after it; copy, delete and rename.
    manager->SelectFolder(u"\\Gallery\\Zoo");
    menu = tree->BuildContextMenu();
    ASSERT_TRUE(menu.IsValid());
    EXPECT_EQ(menu->GetItemIndex(install), KWS_NO_ITEM);
    EXPECT_EQ(menu->GetItemCount(), withInstall - 2);
    EXPECT_TRUE(menu->IsItemEnabled(copy));
    EXPECT_TRUE(menu->IsItemEnabled(remove));
    EXPECT_TRUE(menu->IsItemEnabled(rename));
    EXPECT_TRUE(menu->IsItemEnabled(newFolder));
    EXPECT_TRUE(menu->IsItemEnabled(properties));
    EXPECT_TRUE(menu->IsItemEnabled(KDKWindowTable->GetCommandID(u"MENU_ITEM_EXPORT")));
    // A folder of the Vote root: nothing that changes it.
    manager->EnsureFolder(u"\\Vote\\Results");
    manager->SelectFolder(u"\\Vote\\Results");
    menu = tree->BuildContextMenu();
    ASSERT_TRUE(menu.IsValid());
    EXPECT_FALSE(menu->IsItemEnabled(copy));
    EXPECT_FALSE(menu->IsItemEnabled(remove));
    EXPECT_FALSE(menu->IsItemEnabled(rename));
    EXPECT_FALSE(menu->IsItemEnabled(newFolder));
    EXPECT_FALSE(menu->IsItemEnabled(properties));
}

TEST_F(FolderDropTest, ARightButtonDropOfForeignDataOffersNoMove)
{
    const uint16_t copyId = KDKWindowTable->GetCommandID(u"MENU_ITEM_DRAG_COPY");
    const uint16_t moveId = KDKWindowTable->GetCommandID(u"MENU_ITEM_DRAG_MOVE");
    KDKPtr<KWSMenuWindow> own = tree->BuildDropMenu(true);
    ASSERT_TRUE(own.IsValid());
    EXPECT_NE(own->GetItemIndex(copyId), KWS_NO_ITEM);
    EXPECT_NE(own->GetItemIndex(moveId), KWS_NO_ITEM);
    KDKPtr<KWSMenuWindow> foreign = tree->BuildDropMenu(false);
    ASSERT_TRUE(foreign.IsValid());
    EXPECT_NE(foreign->GetItemIndex(copyId), KWS_NO_ITEM);
    EXPECT_EQ(foreign->GetItemIndex(moveId), KWS_NO_ITEM);
}
