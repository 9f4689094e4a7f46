// The in-cell editor: what it opens with, when it commits, Escape, Enter and Tab moves, cells that
// must scroll into view, and the drop-down's values and command ids.
#include <set>

#include "GridFixture.h"
#include "kos/KOSString.h"
#include "kpl/controls.h"
#include "kpl/gdiplus.h"
#include "kpl/input.h"

namespace {

using Calls = std::vector<std::string>;
constexpr uint8_t kEscape = 71, kTab = 73, kEnter = 74, kShift = 78;

class GridEditor : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        Fill();
        editor = grid->GetCellEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor->GetEditBox(), nullptr);
        ASSERT_NE(editor->GetDropDown(), nullptr);
    }
    void TearDown() override
    {
        SetShift(false);
        GridFixture::TearDown();
    }

    // Opens the editor with a press on the cell and forgets the calls so far.
    void Open(uint16_t row, uint16_t column)
    {
        Press(X(column), Y(row));
        Take();
    }
    void Type(const char16_t* text)
    {
        editor->GetEditBox()->SetWindowText(text);
        editor->OnEditTextChanged(editor->GetEditBox());
    }
    std::u16string EditBoxText()
    {
        KDKPtr<KOSString> text;
        if (!editor->GetEditBox()->GetWindowText(&text) || !text.IsValid()) return u"(none)";
        return std::u16string(text->GetBuffer(), text->GetLength());
    }
    // The shift key as this thread's input sees it.
    void SetShift(bool down)
    {
        if (((KDKWindowSystem->GetKeyState(kShift) & 1) != 0) == down) return;
        if (down)
            KDKWindowSystem->SendKeyDown(kShift);
        else
            KDKWindowSystem->SendKeyUp(kShift);
        const uint64_t end = kpl::GetTickCount64() + 5000;
        while (((KDKWindowSystem->GetKeyState(kShift) & 1) != 0) != down && kpl::GetTickCount64() < end) GradebookPump(2);
    }
    std::string Cell() { return RecordingGridCallback::N(editor->GetRow()) + " " + RecordingGridCallback::N(editor->GetColumn()); }

    KSACellEditWindow* editor = nullptr;
};

} // namespace

TEST_F(GridEditor, OpensWithTheCellOrTheOwnersTextAndDashesOpenEmpty)
{
    grid->SetCellText(1, 2, u"--");
    Open(1, 2);
    EXPECT_EQ(Cell(), "1 2");
    EXPECT_TRUE(editor->GetEditBox()->IsVisible());
    EXPECT_TRUE(editor->GetEditBox()->HasFocus());
    EXPECT_EQ(EditBoxText(), u"");
    EXPECT_EQ(editor->GetOpeningText(), u"");

    const std::u16string owners = u"7.5";
    callback.editText = &owners;
    Open(2, 2);
    EXPECT_EQ(EditBoxText(), u"7.5");
    EXPECT_EQ(editor->GetCurrentText(), u"7.5");
}

TEST_F(GridEditor, AChangedTextIsCommittedWhenThePartHidesAndAnUnchangedOneIsNot)
{
    Open(1, 2);
    Press(X(1), 290); // away: unchanged
    EXPECT_EQ(Take(), (Calls{"close 1 2", "close 1 2", "cleared"}));
    Open(1, 2);
    Type(u"42");
    // Hiding the part commits before the hide returns.
    editor->GetEditBox()->SetVisible(false);
    EXPECT_EQ(Take(), (Calls{"edited 1 2 42", "close 1 2"}));
    EXPECT_EQ(editor->GetRow(), GRID_NO_ID);
    EXPECT_FALSE(editor->GetLayoutWindow()->IsVisible());
    // The grid's own text changes only when the owner stores it.
    std::u16string text;
    grid->GetCellText(1, 2, &text);
    EXPECT_EQ(text, u"1");
}

TEST_F(GridEditor, EscapeRestoresReportsTheCloseAndClears)
{
    Open(2, 2);
    Type(u"99");
    Key(editor->GetEditBox(), kEscape);
    EXPECT_EQ(Take(), (Calls{"close 2 2", "cleared"}));
    EXPECT_EQ(editor->GetCurrentText(), u"2");
    EXPECT_FALSE(editor->GetEditBox()->IsVisible());
    std::u16string text;
    grid->GetCellText(2, 2, &text);
    EXPECT_EQ(text, u"2");
}

TEST_F(GridEditor, EnterAndTabMoveTheEditor)
{
    struct Case {
        const char* name;
        uint16_t row, column;
        uint8_t key;
        bool shift;
        const char* cell; // where the editor is afterwards
        bool cleared;     // the selection was cleared (no editor)
    };
    const Case cases[] = {
        {"enter moves down", 1, 2, kEnter, false, "2 2", false},
        {"shift+enter moves up", 2, 2, kEnter, true, "1 2", false},
        {"enter on the last row: first row, next editable column", 3, 2, kEnter, false, "1 3", false},
        {"shift+enter on the first row: last row, previous editable column", 1, 4, kEnter, true, "3 3", false},
        {"tab: next editable column", 1, 2, kTab, false, "1 3", false},
        {"tab on the last editable column: next row's first", 1, 4, kTab, false, "2 2", false},
        {"shift+tab on the first editable column: previous row's last", 2, 2, kTab, true, "1 4", false},
        {"tab on the last row's last editable column closes", 3, 4, kTab, false, "none none", true},
        {"shift+enter on the first row's first editable column closes", 1, 2, kEnter, true, "none none", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.row, c.column);
        SetShift(c.shift);
        Key(c.shift ? static_cast<KWSWindow*>(editor->GetEditBox()) : editor->GetEditBox(), c.key);
        SetShift(false);
        EXPECT_EQ(Cell(), c.cell);
        const Calls calls = Take();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), c.cleared ? "cleared" : std::string("open ") + c.cell);
        Press(X(1), 290);
    }
}

TEST_F(GridEditor, ACellBeyondTheClientIsEditedOnlyAfterTheFrozenColumn)
{
    float width = 0, height = 0;
    grid->GetWindow()->GetClientSize(&width, &height);
    grid->RemoveColumn(4);
    grid->InsertColumn(99, 4, u"Note", 300, GRID_CELL_EDIT, 0, nullptr); // right edge 556
    ASSERT_GT(EdgeX(4), width);
    EXPECT_FALSE(grid->BeginCellEdit(1, 4));
    EXPECT_EQ(editor->GetRow(), GRID_NO_ID);

    grid->SetFrozenColumn(1);
    grid->UpdateLayout();
    grid->GetWindow()->GetClientSize(&width, &height);
    KDKPtr<KWSRangeWindow> bar;
    grid->GetWindow()->GetScrollBar(KDK_SCROLL_BAR_HORIZONTAL, &bar);
    ASSERT_TRUE(bar->IsVisible());
    float left = 0, right = 0, frozenLeft = 0, frozenRight = 0;
    grid->GetColumnExtent(4, &left, &right);
    grid->GetColumnExtent(1, &frozenLeft, &frozenRight);
    ASSERT_TRUE(grid->BeginCellEdit(1, 4));
    // Wider than the space right of the frozen area: its left edge goes to that area's edge.
    const int32_t expected = width - frozenRight > right - left ? static_cast<int32_t>(right - 1 - width)
                                                                 : static_cast<int32_t>(left + 1 - frozenRight);
    EXPECT_EQ(bar->GetRangePosition(), expected);
    float x = 0, y = 0;
    editor->GetLayoutWindow()->GetPosition(&x, &y);
    EXPECT_EQ(x, left + 1 - static_cast<float>(bar->GetRangePosition()));
    EXPECT_EQ(Take().back(), "open 1 4");
}

// The edit box keeps its one line's height in the middle of the taller cell: its text stands
// where the cell's text stands, not at the cell's top.
TEST_F(GridEditor, TheEditBoxStandsInTheMiddleOfItsCell)
{
    Open(1, 2);
    ASSERT_TRUE(editor->GetEditBox()->IsVisible());
    float x = 0, y = 0, width = 0, height = 0, boxWidth = 0, boxHeight = 0;
    editor->GetLayoutWindow()->GetPosition(&x, &y);
    editor->GetLayoutWindow()->GetSize(&width, &height);
    editor->GetEditBox()->GetSize(&boxWidth, &boxHeight);
    const float rowHeight = grid->GetRowHeight();
    ASSERT_GT(rowHeight, boxHeight + 2) << "a cell taller than the box";
    EXPECT_EQ(height, boxHeight);
    // The cell's rows are a row height apart; its middle is Y(1).
    EXPECT_NEAR(y + height / 2, Y(1), 1.5) << "the box is centred on the cell";
}

// The edit box writes in the cells' face at their size, centred in a centred column (the
// columns' default) and from the left in a left-aligned one.
TEST_F(GridEditor, TheEditBoxWritesAsItsCellDoes)
{
    grid->SetColumnAlignment(4, KGS_ALIGN_LEFT | KGS_ALIGN_VCENTER);
    struct Case {
        uint16_t column;
        bool centred;
    };
    for (const Case& c : {Case{2, true}, Case{4, false}, Case{2, true}}) {
        Open(1, c.column);
        const kpl::HWND edit = kpl::GetFocus();
        ASSERT_NE(edit, nullptr) << c.column;
        const auto* font = reinterpret_cast<const kpl::gdiplus::Font*>(kpl::SendMessage(edit, kpl::WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr) << c.column;
        EXPECT_EQ(font->size, 10.0f);
        const std::u16string face = kpl::gdiplus::IsFontFamilyInstalled(u"DejaVu Sans") ? u"DejaVu Sans"
                                                                                          : kpl::gdiplus::GenericSansSerifFamily();
        EXPECT_EQ(font->family, face);
        EXPECT_EQ((kpl::GetWindowLongPtr(edit, kpl::GWL_STYLE) & kpl::ES_CENTER) != 0, c.centred) << c.column;
        Press(X(1), 290); // closes the editor
        Take();
    }
}

TEST_F(GridEditor, TheDropDownSelectsTheValueAndGivesItsIdsBack)
{
    Open(1, 3);
    KWSListWindow* list = editor->GetDropDown();
    ASSERT_TRUE(list->IsVisible());
    ASSERT_EQ(list->GetItemCount(), 3);
    const uint16_t selected = list->GetSelectedItem();
    ASSERT_NE(selected, KWS_NO_ITEM);
    KDKPtr<KOSString> text;
    ASSERT_TRUE(list->GetItemText(selected, &text));
    EXPECT_EQ(std::u16string(text->GetBuffer(), text->GetLength()), u"Yes");

    // A value outside the choices: no item, and the opening text stays.
    grid->SetCellText(2, 3, u"Perhaps");
    Open(2, 3);
    EXPECT_EQ(list->GetSelectedItem(), KWS_NO_ITEM);
    EXPECT_EQ(editor->GetCurrentText(), u"Perhaps");
    // Picking an item makes its value the text, committed on the close.
    const uint16_t no = list->GetItemID(1);
    list->SetSelectedItem(no);
    editor->OnSelectionChanged(list);
    EXPECT_EQ(editor->GetCurrentText(), u"No");
    Press(X(1), 290);
    EXPECT_EQ(Take().front(), "edited 2 3 No");

    // Each filling gives the previous ids back: a hundred openings keep to the same few. Ids given
    // back are taken again in the order they came back, after any that other tests of the process
    // gave back before (a class of thousands gives back thousands): those are held meanwhile.
    std::vector<uint16_t> held;
    for (int i = 0; i < 8000; ++i) held.push_back(KDKWindowSystem->AllocateCommandID());
    std::set<uint16_t> seen;
    for (int i = 0; i < 100; ++i) {
        Open(1 + i % 3, 3);
        for (uint16_t n = 0; n < list->GetItemCount(); ++n) seen.insert(list->GetItemID(n));
        EXPECT_EQ(editor->GetItemIdCount(), 3u);
    }
    for (uint16_t id : held)
        if (id != 0) KDKWindowSystem->FreeCommandID(id);
    // Kept ids would make 300 different ones.
    EXPECT_LT(seen.size(), 150u);
}

TEST_F(GridEditor, KeysAndFocusReachTheGridFromTheEditBoxItself)
{
    // Through the window system: keys typed into the edit box, and its loss of the focus.
    Open(1, 2);
    const kpl::HWND edit = kpl::GetFocus();
    ASSERT_NE(edit, nullptr);
    kpl::PostMessage(edit, kpl::WM_KEYDOWN, kpl::VK_RETURN, 0);
    GradebookPump(30);
    EXPECT_EQ(Cell(), "2 2");
    EXPECT_EQ(Take(), (Calls{"close 1 2", "close 1 2", "open 2 2"})); // once, not once per listener
    kpl::PostMessage(kpl::GetFocus(), kpl::WM_KEYDOWN, kpl::VK_ESCAPE, 0);
    GradebookPump(30);
    EXPECT_EQ(Take(), (Calls{"close 2 2", "cleared"}));

    Open(3, 2);
    Type(u"8");
    grid->GetWindow()->SetFocus(); // the edit box loses the focus: hidden and committed
    GradebookPump(30);
    EXPECT_EQ(Take(), (Calls{"edited 3 2 8", "close 3 2"}));
    EXPECT_FALSE(editor->GetEditBox()->IsVisible());
}

TEST_F(GridEditor, TrackingAScrollBarCommitsTheEdit)
{
    for (uint16_t r = 4; r <= 40; ++r) grid->AddRow(r);
    Open(2, 2);
    Type(u"5");
    KDKPtr<KWSRangeWindow> bar;
    grid->GetWindow()->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar);
    ASSERT_TRUE(bar->IsVisible());
    grid->OnRangeTrack(bar.Get(), 30);
    EXPECT_EQ(bar->GetRangePosition(), 30);
    EXPECT_EQ(Take(), (Calls{"edited 2 2 5", "close 2 2", "close 2 2"}));
    EXPECT_EQ(editor->GetRow(), GRID_NO_ID);
}

TEST_F(GridEditor, TheGridsOwnScrollingLeavesAnOpenEditorAlone)
{
    Open(2, 2);
    Type(u"6");
    // A relayout (the owner adding rows) and the grid's own scrolling commit nothing.
    for (uint16_t r = 4; r <= 40; ++r) grid->AddRow(r);
    Key(grid->GetWindow(), 103);
    EXPECT_EQ(Take(), Calls{});
    EXPECT_EQ(Cell(), "2 2");
    EXPECT_TRUE(editor->GetEditBox()->IsVisible());
    // The end of a tracking by the user closes it.
    KDKPtr<KWSRangeWindow> bar;
    grid->GetWindow()->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar);
    grid->OnRangeTrackEnd(bar.Get(), 0);
    EXPECT_EQ(Take(), (Calls{"edited 2 2 6", "close 2 2", "close 2 2"}));
}
