// The student tiles: their order, the grid's arithmetic and the dialog that holds them.
#include "KVMVoteViewStudentWindow.h"
#include "PollScreenTest.h"

using namespace pollscreen_test;

namespace {

KVM_STUDENT_DATA Tile(uint32_t id, const char16_t* name, bool hidden = false, int32_t handset = 0)
{
    KVM_STUDENT_DATA data;
    data.studentId = id;
    data.name = name;
    data.hidden = hidden;
    data.handset = handset;
    return data;
}

std::vector<std::u16string> Names(const std::vector<KVM_STUDENT_DATA>& tiles)
{
    std::vector<std::u16string> names;
    for (const KVM_STUDENT_DATA& tile : tiles) names.push_back(tile.name);
    return names;
}

class Clicks final : public KVMVoteViewStudentCallback {
public:
    void OnStudentClicked(KWSWindow*, uint32_t id) override { clicked.push_back(id); }
    void OnAllStudentsReset(KWSWindow*) override {}
    std::vector<uint32_t> clicked;
};

class StudentTiles : public PollScreen {};

TEST_F(StudentTiles, NamesSortIgnoringCaseAndHiddenStudentsAreAppended)
{
    KDKPtr<KGSImage> picture;
    ASSERT_TRUE(KDKGetImage(u"IMAGE_STUDENT_ATTENDANCE", &picture));
    const std::vector<std::vector<const char16_t*>> orders = {
        {u"anna", u"Bob", u"carl"}, {u"carl", u"Bob", u"anna"}, {u"Bob", u"carl", u"anna"}};
    for (const auto& order : orders) {
        KVMVoteViewStudentScrollWindow grid(window.Get(), picture.Get(), nullptr, nullptr);
        uint32_t id = 1;
        for (const char16_t* name : order) grid.AddOrUpdateStudent(Tile(id++, name));
        EXPECT_EQ(Names(grid.GetTiles()), (std::vector<std::u16string>{u"anna", u"Bob", u"carl"}));
    }

    // A hidden student goes where it is added; later students compare with it too; an update
    // keeps the tile's place.
    KVMVoteViewStudentScrollWindow grid(window.Get(), picture.Get(), nullptr, nullptr);
    grid.AddOrUpdateStudent(Tile(1, u"dora"));
    grid.AddOrUpdateStudent(Tile(2, u"Anonymous", true));
    grid.AddOrUpdateStudent(Tile(3, u"eve"));
    grid.AddOrUpdateStudent(Tile(4, u"abe"));
    EXPECT_EQ(Names(grid.GetTiles()), (std::vector<std::u16string>{u"abe", u"dora", u"Anonymous", u"eve"}));
    KVM_STUDENT_DATA renamed = Tile(1, u"zed");
    renamed.present = false;
    grid.AddOrUpdateStudent(renamed);
    EXPECT_EQ(Names(grid.GetTiles()), (std::vector<std::u16string>{u"abe", u"zed", u"Anonymous", u"eve"}));
    EXPECT_FALSE(grid.GetTiles()[1].present);
    grid.SetStudentPresent(1, true);
    EXPECT_TRUE(grid.GetTiles()[1].present);
    grid.RemoveStudent(2);
    EXPECT_EQ(grid.GetCount(), 3u);

    // Without an absent picture the grey copy stands in; the tile is as wide as the picture or
    // the text, and as high as both with 5 between.
    EXPECT_GE(grid.GetTileWidth(), static_cast<float>(picture->GetWidth()));
    EXPECT_GT(grid.GetTileHeight(), static_cast<float>(picture->GetHeight()) + 5);
}

TEST_F(StudentTiles, TheGridPlacesTilesInRowsOfWholeColumns)
{
    struct Case {
        size_t count;
        float clientWidth, clientHeight;
        uint32_t columns, rows;
    };
    // Tiles of 100 x 80, a horizontal scroll bar of 15.
    const Case cases[] = {
        {0, 400, 300, 0, 0},    // the client size
        {7, 530, 300, 5, 2},    // (530 - 5) / 105 = 5 columns
        {7, 529, 300, 4, 2},
        {10, 530, 90, 10, 1},   // not even one full row fits: one row
        {3, 60, 300, 1, 3},     // narrower than one tile: still one column
        {3, -20, 300, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        SCOPED_TRACE(c.clientWidth);
        const KVMTileGrid grid = KVMLayoutTiles(c.count, 100, 80, c.clientWidth, c.clientHeight, 15);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        if (c.count == 0) {
            EXPECT_EQ(grid.virtualWidth, c.clientWidth);
            EXPECT_EQ(grid.virtualHeight, c.clientHeight);
        } else {
            EXPECT_EQ(grid.virtualWidth, c.columns * 100.0f + (c.columns - 1) * 5.0f + 10);
            EXPECT_EQ(grid.virtualHeight, c.rows * 80.0f + (c.rows - 1) * 5.0f + 10);
        }
    }

    // In a window: the tile in column i, row j at ((w + 5) i + 5, (h + 5) j + 5); a click in a
    // tile reports its student, a click between tiles nothing.
    KDKPtr<KGSImage> picture;
    ASSERT_TRUE(KDKGetImage(u"IMAGE_STUDENT_QUESTION", &picture));
    Clicks clicks;
    KVMVoteViewStudentScrollWindow grid(window.Get(), picture.Get(), nullptr, &clicks);
    ASSERT_NE(grid.GetWindow(), nullptr);
    const float w = grid.GetTileWidth(), h = grid.GetTileHeight();
    grid.GetWindow()->SetSize(3 * (w + 5) + 5 + 40, 2 * (h + 5) + 100);
    float clientWidth = 0, clientHeight = 0;
    grid.GetWindow()->GetClientSize(&clientWidth, &clientHeight);
    const auto columns = static_cast<uint32_t>((clientWidth - 5) / (w + 5));
    ASSERT_GE(columns, 1u);
    for (uint32_t id = 1; id <= columns + 1; ++id) grid.AddOrUpdateStudent(Tile(id, std::u16string(1, char16_t(u'a' + id)).c_str()));
    const KVM_STUDENT_DATA& wrapped = grid.GetTiles()[columns];
    EXPECT_FLOAT_EQ(wrapped.left, 5);
    EXPECT_FLOAT_EQ(wrapped.top, h + 10);
    EXPECT_FLOAT_EQ(grid.GetTiles()[1].left, w + 10);
    grid.OnMouseUp(grid.GetWindow(), 1, wrapped.left + 2, wrapped.top + 2, 0);
    grid.OnMouseUp(grid.GetWindow(), 1, 2, 2, 0);
    EXPECT_EQ(clicks.clicked, (std::vector<uint32_t>{wrapped.studentId}));
}

TEST_F(StudentTiles, TheDialogShrinksToItsTilesAndEscapeEndsIt)
{
    KDKPtr<KGSImage> picture;
    ASSERT_TRUE(KDKGetImage(u"IMAGE_STUDENT_UNANSWERED", &picture));
    Clicks owner;
    KVMVoteViewStudentWindow dialog(picture.Get(), u"Waiting", nullptr, &owner);
    ASSERT_NE(dialog.GetWindow(), nullptr);
    dialog.AddStudent(u"anna", true, 0, 11, false);
    dialog.AddStudent(u"Bob", true, 4, 12, false);
    static float dialogHeight = 0, tileHeight = 0;
    static std::vector<std::u16string> shown;
    static KVMVoteViewStudentWindow* running = nullptr;
    running = &dialog;
    // Once the dialog is up: measure it, then Escape in the grid.
    const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, [](kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD) {
        if (running == nullptr || running->GetGrid() == nullptr) return;
        float width = 0;
        running->GetWindow()->GetClientSize(&width, &dialogHeight);
        tileHeight = running->GetGrid()->GetTileHeight();
        shown = Names(running->GetGrid()->GetTiles());
        running->OnKeyDown(running->GetGrid()->GetWindow(), 71);
        running = nullptr;
    });
    EXPECT_EQ(dialog.RunModal(window.Get()), 2u);
    kpl::KillTimer(nullptr, timer);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"anna", u"Bob"}));
    // One row of tiles: the client is as high as the row with its margins.
    EXPECT_FLOAT_EQ(dialogHeight, tileHeight + 10);
    EXPECT_EQ(dialog.GetGrid(), nullptr);
}

} // namespace
