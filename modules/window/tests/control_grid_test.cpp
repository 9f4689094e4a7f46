// The grid window: columns by id, rows and cells, sorting by a title click, row pictures with
// their shared blank, check boxes and the selection events.
#include <vector>

#include "FramekitTest.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kpl/listview.h"
#include "kws/KWSGridWindow.h"

using namespace kpl;

namespace {

std::u16string TextOf(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : u"<null>"; }

KDKPtr<KGSBitmapImage> MakeBitmap(uint32_t width, uint32_t height, uint32_t colour)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
    KDKPtr<KGSBitmapImage> image;
    EXPECT_TRUE(KWSGraphicsFactory()->CreateBitmapImage(width, height, pixels.data(), &image));
    return image;
}

constexpr uint16_t kName = KWS_GRID_FIRST_COLUMN;
constexpr uint16_t kNumber = 7;

struct GridFixture : ::testing::Test {
    void SetUp() override
    {
        parent = MakeWindow(100, 100, 400, 300);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override
    {
        for (KWSGridWindow* g : made) g->Release();
        if (parent != nullptr) parent->Release();
        Drain();
    }
    KWSGridWindow* Make(const char16_t* title = u"Name", uint32_t style = KWS_STYLE_VISIBLE)
    {
        KWSGridWindow* grid = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateGridWindow(u"grid", 10, 10, 300, 200, style, 0, parent, title, 120,
                                                                &grid));
        if (grid != nullptr) made.push_back(grid);
        Drain();
        return grid;
    }
    // Rows (name, number) with ids 1, 2, 3... and a second column.
    KWSGridWindow* MakeTable(std::initializer_list<std::pair<const char16_t*, const char16_t*>> rows)
    {
        KWSGridWindow* grid = Make();
        if (grid == nullptr) return nullptr;
        EXPECT_TRUE(grid->AddColumn(kNumber, u"Number", 80));
        uint16_t id = 1;
        for (const auto& [name, number] : rows) {
            EXPECT_TRUE(grid->AddItem(id, name, nullptr));
            EXPECT_TRUE(grid->SetCellText(id, kNumber, number));
            ++id;
        }
        return grid;
    }
    static HWND Native(KWSWindow* w) { return CoreOf(w)->GetWindowHandle(); }
    static HWND Header(KWSWindow* w) { return reinterpret_cast<HWND>(SendMessage(Native(w), LVM_GETHEADER, 0, 0)); }
    static std::u16string Cell(KWSGridWindow* grid, uint16_t id, uint16_t column)
    {
        KDKPtr<KOSString> text;
        if (!grid->GetCellText(id, column, &text)) return u"<none>";
        return TextOf(text.Get());
    }
    static std::u16string Names(KWSGridWindow* grid)
    {
        std::u16string out;
        for (uint16_t i = 0; i < grid->GetItemCount(); ++i) out += Cell(grid, grid->GetItemID(i), kName);
        return out;
    }
    static int Entry(KWSGridWindow* grid, uint16_t id)
    {
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = grid->GetItemIndex(id);
        SendMessage(Native(grid), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return item.iImage;
    }
    static HIMAGELIST Pictures(KWSGridWindow* grid)
    {
        return reinterpret_cast<HIMAGELIST>(SendMessage(Native(grid), LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    }
    void ClickHeader(KWSGridWindow* grid, int column)
    {
        RECT r{};
        ASSERT_EQ(SendMessage(Header(grid), HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&r)),
                  TRUE);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(Header(grid), &p);
        Mouse(0, p.x, p.y);
        Mouse(MOUSEEVENTF_LEFTDOWN, p.x, p.y);
        Mouse(MOUSEEVENTF_LEFTUP, p.x, p.y);
        Drain();
    }
    size_t SelectionEvents(size_t atLeast, uint32_t ms = 2000)
    {
        const uint64_t end = GetTickCount64() + ms;
        size_t n = 0;
        do {
            Drain();
            n += log.Take(KWS_FAMILY_SELECTION).size();
            if (n >= atLeast) break;
            FramekitHost::Pump(5);
        } while (GetTickCount64() < end);
        return n;
    }

    EventLog log;
    KWSWindow* parent = nullptr;
    std::vector<KWSGridWindow*> made;
};

} // namespace

TEST_F(GridFixture, ColumnsByIdStartingWithTheFirstColumn)
{
    KWSGridWindow* untitled = Make(nullptr);
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(untitled->GetType(), static_cast<uint32_t>(KWS_TYPE_GRID));
    EXPECT_FALSE(IsWindowVisible(Header(untitled))); // no title, no header
    EXPECT_EQ(untitled->GetColumnCount(), 1);
    EXPECT_EQ(untitled->GetColumnID(0), kName);
    EXPECT_EQ(untitled->GetColumnIndex(kName), 0);
    EXPECT_TRUE(untitled->InsertColumn(5, 0, u"Before", 40));
    EXPECT_EQ(untitled->GetColumnIndex(kName), 1);
    EXPECT_EQ(untitled->GetColumnID(0), 5);
    EXPECT_EQ(untitled->GetColumnID(9), KWS_NO_ITEM);
    EXPECT_EQ(untitled->GetColumnIndex(77), KWS_NO_ITEM);

    KWSGridWindow* grid = Make();
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(IsWindowVisible(Header(grid)));
    KDKPtr<KOSString> title;
    ASSERT_TRUE(grid->GetColumnText(kName, &title));
    EXPECT_EQ(TextOf(title.Get()), u"Name");
    EXPECT_EQ(grid->GetColumnWidth(kName), 120);
    EXPECT_TRUE(grid->AddColumn(kNumber, u"Number", 60.9f));
    EXPECT_EQ(grid->GetColumnWidth(kNumber), 60); // the whole part
    EXPECT_TRUE(grid->SetColumnWidth(kNumber, 75.5f));
    EXPECT_EQ(grid->GetColumnWidth(kNumber), 75);
    EXPECT_TRUE(grid->SetColumnText(kNumber, u"No."));
    ASSERT_TRUE(grid->GetColumnText(kNumber, &title));
    EXPECT_EQ(TextOf(title.Get()), u"No.");
    EXPECT_FALSE(grid->GetColumnText(77, &title));
    EXPECT_EQ(title.Get(), nullptr);
    EXPECT_TRUE(grid->RemoveColumn(kNumber));
    EXPECT_EQ(grid->GetColumnCount(), 1);
    EXPECT_EQ(grid->GetStyle() & (0x1000000u | KWS_GRID_CHECK_BOXES), 0x1000000u);
}

TEST_F(GridFixture, RowsAndCells)
{
    KWSGridWindow* grid = MakeTable({{u"B", u"2"}, {u"A", u"3"}});
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetItemCount(), 2);
    EXPECT_EQ(grid->GetItemIndex(2), 1);
    EXPECT_EQ(grid->GetItemID(1), 2);
    EXPECT_EQ(grid->GetItemID(5), KWS_NO_ITEM);
    EXPECT_EQ(grid->GetItemIndex(9), KWS_NO_ITEM);
    // The row's text is its first column.
    EXPECT_TRUE(grid->SetItemText(1, u"Bee"));
    EXPECT_EQ(Cell(grid, 1, kName), u"Bee");
    EXPECT_EQ(Cell(grid, 1, kNumber), u"2");
    EXPECT_TRUE(grid->SetCellText(1, kNumber, u"22"));
    KDKPtr<KOSString> text;
    ASSERT_TRUE(grid->GetItemText(1, &text));
    EXPECT_EQ(TextOf(text.Get()), u"Bee");
    EXPECT_FALSE(grid->GetCellText(9, kName, &text));
    EXPECT_EQ(text.Get(), nullptr);
    EXPECT_FALSE(grid->GetCellText(1, 77, &text));
    // Texts read back are cut to 1027 characters.
    const std::u16string longText(2000, u'x');
    EXPECT_TRUE(grid->SetCellText(2, kNumber, longText.c_str()));
    EXPECT_EQ(Cell(grid, 2, kNumber).size(), 1027u);

    EXPECT_TRUE(grid->InsertItem(0, 3, u"C", nullptr));
    EXPECT_EQ(Names(grid), u"CBeeA");
    EXPECT_TRUE(grid->RemoveItem(1));
    EXPECT_EQ(Names(grid), u"CA");
    EXPECT_TRUE(grid->RemoveAllItems());
    EXPECT_EQ(grid->GetItemCount(), 0);
}

TEST_F(GridFixture, AClickOnATitleSortsTheRowsByThatColumnStably)
{
    KWSGridWindow* grid = MakeTable({{u"B", u"2"}, {u"A", u"3"}, {u"C", u"1"}, {u"D", u"2"}, {u"E", nullptr}});
    ASSERT_NE(grid, nullptr);
    ClickHeader(grid, 1);
    // Equal texts keep their order; the row without a text goes first.
    EXPECT_EQ(Names(grid), u"ECBDA");
    ClickHeader(grid, 1);
    EXPECT_EQ(Names(grid), u"ECBDA");
    ClickHeader(grid, 0);
    EXPECT_EQ(Names(grid), u"ABCDE");
}

TEST_F(GridFixture, PicturesShareABlankOfTheFirstPicturesSize)
{
    KWSGridWindow* grid = Make();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->AddItem(1, u"plain", nullptr));
    EXPECT_EQ(Pictures(grid), nullptr);
    KDKPtr<KGSImage> none;
    EXPECT_FALSE(grid->GetItemImage(1, &none));

    KDKPtr<KGSBitmapImage> red = MakeBitmap(32, 32, 0xFFFF0000);
    KDKPtr<KGSBitmapImage> small = MakeBitmap(8, 8, 0xFF00FF00);
    ASSERT_TRUE(grid->AddItem(2, u"red", red.Get()));
    ASSERT_NE(Pictures(grid), nullptr);
    EXPECT_EQ(ImageList_GetImageCount(Pictures(grid)), 2);
    EXPECT_EQ(Entry(grid, 2), 1);
    EXPECT_EQ(Entry(grid, 1), 0);
    ASSERT_TRUE(grid->AddItem(3, u"green", small.Get()));
    EXPECT_EQ(Entry(grid, 3), 2);

    // The blank is clear; a small picture lies centred in its 16 by 16 entry.
    KDKPtr<KGSImage> blank, green;
    ASSERT_TRUE(grid->GetItemImage(1, &blank));
    ASSERT_TRUE(grid->GetItemImage(3, &green));
    EXPECT_EQ(blank->GetWidth(), 16u);
    std::vector<uint32_t> pixels(16 * 16);
    KDKPtr<KGSBitmapImage> bits;
    ASSERT_TRUE(blank->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bits)));
    ASSERT_TRUE(bits->GetPixels(pixels.data()));
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p >> 24) == 0; }));
    ASSERT_TRUE(green->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bits)));
    ASSERT_TRUE(bits->GetPixels(pixels.data()));
    EXPECT_EQ(pixels[8 * 16 + 8], 0xFF00FF00u);
    EXPECT_EQ(pixels[0] >> 24, 0u);

    // Removing a row frees its entry; the later entries move down and the blank stays.
    ASSERT_TRUE(grid->RemoveItem(2));
    EXPECT_EQ(ImageList_GetImageCount(Pictures(grid)), 2);
    EXPECT_EQ(Entry(grid, 3), 1);
    EXPECT_EQ(Entry(grid, 1), 0);
    grid->SetItemImage(3, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(Pictures(grid)), 1);
    EXPECT_EQ(Entry(grid, 3), 0);
    grid->SetItemImage(1, red.Get());
    EXPECT_EQ(Entry(grid, 1), 1);
}

TEST_F(GridFixture, CheckBoxesOnlyWhenAskedFor)
{
    KWSGridWindow* checked = Make(u"Name", KWS_STYLE_VISIBLE | KWS_GRID_CHECK_BOXES);
    KWSGridWindow* plain = Make();
    ASSERT_TRUE(checked && plain);
    EXPECT_NE(checked->GetStyle() & KWS_GRID_CHECK_BOXES, 0u);
    for (KWSGridWindow* g : {checked, plain}) ASSERT_TRUE(g->AddItem(1, u"row", nullptr));
    EXPECT_FALSE(checked->IsItemChecked(1));
    checked->SetItemChecked(1, true);
    EXPECT_TRUE(checked->IsItemChecked(1));
    checked->SetItemChecked(1, false);
    EXPECT_FALSE(checked->IsItemChecked(1));
    // Without check boxes, and for ids no row has, nothing is checked.
    plain->SetItemChecked(1, true);
    EXPECT_FALSE(plain->IsItemChecked(1));
    EXPECT_FALSE(checked->IsItemChecked(9));
}

TEST_F(GridFixture, ASelectionMoveCastsOneEvent)
{
    KWSGridWindow* grid = MakeTable({{u"A", u"1"}, {u"B", u"2"}, {u"C", u"3"}});
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->AddListener(log.listener.Get()));
    EXPECT_TRUE(grid->SetSelectedItem(1));
    EXPECT_EQ(grid->GetSelectedItem(), 1);
    EXPECT_TRUE(grid->IsItemSelected(1));
    EXPECT_EQ(grid->GetSelectedCount(), 1);
    EXPECT_GE(SelectionEvents(1), 1u); // the control reports the operation's change too
    EXPECT_TRUE(grid->SetSelectedItem(99));
    EXPECT_EQ(grid->GetSelectedItem(), KWS_NO_ITEM);
    EXPECT_TRUE(grid->SetSelectedItem(1));
    SelectionEvents(100, 50);

    // The user clicks the third row: the first loses its marks (held back), the third gains them.
    RECT r{};
    r.left = LVIR_BOUNDS;
    ASSERT_EQ(SendMessage(Native(grid), LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r)), TRUE);
    POINT p{r.left + 40, (r.top + r.bottom) / 2};
    ClientToScreen(Native(grid), &p);
    Mouse(0, p.x, p.y);
    Mouse(MOUSEEVENTF_LEFTDOWN, p.x, p.y);
    Mouse(MOUSEEVENTF_LEFTUP, p.x, p.y);
    EXPECT_EQ(SelectionEvents(2, 300), 1u);
    EXPECT_EQ(grid->GetSelectedItem(), 3);
    EXPECT_TRUE(grid->ClearSelection());
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    EXPECT_EQ(grid->GetSelectedItemAt(0), KWS_NO_ITEM);
}
