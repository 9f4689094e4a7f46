// The tree window: items by id at any level, pictures in the shared list, selection and input
// events, label editing by permission, and the feedback while something is dragged over it.
#include <algorithm>
#include <cstring>

#include "FramekitTest.h"
#include "KWSClipboardDragDrop.h"
#include "KWSTreeWindowImpl.h"
#include "SolidImage.h"
#include "kpl/scrollbar.h"
#include "kpl/treeview.h"
#include "kws/KWSTreeWindow.h"

using namespace kpl;

namespace {

uint32_t g_now = 1000;

struct TreeFixture : ::testing::Test {
    void SetUp() override
    {
        KWSTreeWindowImpl::SetClock([] { return g_now; });
        parent = MakeWindow(100, 100, 300, 300);
        ASSERT_NE(parent, nullptr);
        ASSERT_TRUE(Framekit::host->Factory()->CreateTreeWindow(u"tree", 10, 10, 200, 200, KWS_STYLE_VISIBLE, 0,
                                                                 parent, &tree));
        ASSERT_NE(tree, nullptr);
        tree->AddListener(log.listener.Get());
        log.onEvent = [this](KOSEvent* event) {
            const auto* data = static_cast<const KWS_WINDOW_EVENT_DATA*>(event->GetData());
            if (KOSEventGroupOf(data->code) == KWS_FAMILY_SELECTION && KOSEventCodeOf(data->code) == 1)
                labels.push_back(static_cast<const KWS_LABEL_EVENT_DATA*>(data)->text);
        };
        Drain();
        log.Clear();
    }
    void TearDown() override
    {
        if (tree != nullptr) tree->Release();
        if (parent != nullptr) parent->Release();
        Drain();
        KWSTreeWindowImpl::SetClock(nullptr);
    }
    HWND Native() const { return CoreOf(tree)->GetWindowHandle(); }
    std::u16string TextOf(uint16_t id)
    {
        KDKPtr<KOSString> text;
        if (!tree->GetItemText(id, &text)) return u"<none>";
        return text->GetBuffer();
    }
    // The screen point in the middle of an item's label.
    POINT LabelPoint(uint16_t id)
    {
        tree->SetSelectedItem(id); // makes sure it is shown
        HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessage(Native(), TVM_GETNEXTITEM, TVGN_CARET, 0));
        RECT r{};
        std::memcpy(&r, &item, sizeof item);
        SendMessage(Native(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(Native(), &p);
        return p;
    }
    void Drag(uint8_t code, POINT client)
    {
        KWSRaiseDragEvent(code, 147, nullptr, 1, static_cast<float>(client.x), static_cast<float>(client.y), tree,
                          CoreOf(tree)->GetCaster());
    }
    POINT ClientOf(POINT screen)
    {
        ScreenToClient(Native(), &screen);
        return screen;
    }

    EventLog log; // outlives the tree, which casts as it closes
    std::vector<std::u16string> labels;
    KWSWindow* parent = nullptr;
    KWSTreeWindow* tree = nullptr;
};

} // namespace

TEST_F(TreeFixture, ItemsByIdAtEveryLevel)
{
    EXPECT_EQ(tree->GetType(), static_cast<uint32_t>(KWS_TYPE_TREE));
    EXPECT_EQ(tree->GetStyle() & KWS_LIST_SINGLE_SELECTION, KWS_LIST_SINGLE_SELECTION);
    KDKPtr<KWSListWindow> list;
    EXPECT_TRUE(tree->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&list)));

    ASSERT_TRUE(tree->AddChildItem(KWS_TREE_ROOT, 10, u"ten", nullptr));
    ASSERT_TRUE(tree->AddChildItem(10, 11, u"eleven", nullptr));
    EXPECT_EQ(tree->GetParentItem(11), 10);
    EXPECT_EQ(tree->GetParentItem(10), KWS_TREE_ROOT);
    EXPECT_EQ(tree->GetParentItem(KWS_TREE_ROOT), KWS_TREE_ROOT);
    EXPECT_EQ(tree->GetItemCount(), 1);
    EXPECT_EQ(tree->GetChildCount(10), 1);
    EXPECT_EQ(tree->GetChildItem(10, 0), 11);
    EXPECT_EQ(tree->GetChildItem(10, 1), KWS_NO_ITEM);
    EXPECT_EQ(tree->GetChildCount(99), 0);

    // Insertion at 0 goes first, beyond the count appends; an unknown parent is the top level.
    tree->InsertItem(0, 20, u"twenty", nullptr);
    tree->InsertItem(50, 30, u"thirty", nullptr);
    tree->InsertChildItem(77, 1, 40, u"forty", nullptr);
    EXPECT_EQ((std::vector<uint16_t>{tree->GetItemID(0), tree->GetItemID(1), tree->GetItemID(2), tree->GetItemID(3)}),
              (std::vector<uint16_t>{20, 40, 10, 30}));
    EXPECT_EQ(tree->GetItemIndex(10), 2);
    EXPECT_EQ(tree->GetItemIndex(11), 0);
    EXPECT_EQ(tree->GetItemIndex(99), KWS_NO_ITEM) << "an unknown id has no index";
    EXPECT_EQ(TextOf(KWS_TREE_ROOT), u"twenty") << "the root addresses the first top-level item";
    EXPECT_TRUE(tree->SetItemText(11, std::u16string(300, u'x').c_str()));
    EXPECT_EQ(TextOf(11).size(), 255u) << "labels are cut at 255 characters";
    EXPECT_FALSE(tree->SetItemText(99, u"none"));

    // Removing 10 removes 11 with it and frees both ids.
    EXPECT_TRUE(tree->RemoveItem(10));
    EXPECT_EQ(tree->GetParentItem(11), KWS_NO_ITEM);
    EXPECT_EQ(tree->GetParentItem(10), KWS_NO_ITEM);
    EXPECT_EQ(TextOf(11), u"<none>");
    EXPECT_EQ(tree->GetItemCount(), 3);
    EXPECT_FALSE(tree->RemoveAllItems());
    EXPECT_EQ(tree->GetItemCount(), 0);
}

TEST_F(TreeFixture, PicturesShareOneListThatGoesWithTheLastPicture)
{
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (uint16_t i = 0; i < 3; ++i)
        tree->AddItem(static_cast<uint16_t>(1 + i), u"item", SolidImage(8, 8, colours[i]).Get());
    auto list = [&] { return SendMessage(Native(), TVM_GETIMAGELIST, TVSIL_NORMAL, 0); };
    ASSERT_NE(list(), 0);

    tree->SetItemImage(2, nullptr);
    KDKPtr<KGSImage> image;
    EXPECT_FALSE(tree->GetItemImage(2, &image));
    for (uint16_t id : {1, 3}) {
        ASSERT_TRUE(tree->GetItemImage(id, &image)) << id;
        EXPECT_EQ(CentreColour(image.Get()), colours[id - 1]) << id;
        image.Reset();
    }
    // A picture replaced in place keeps its index.
    tree->SetItemImage(3, SolidImage(20, 20, 0xFF123456).Get());
    ASSERT_TRUE(tree->GetItemImage(3, &image));
    EXPECT_EQ(CentreColour(image.Get()), 0xFF123456u);
    image.Reset();

    tree->SetItemImage(1, nullptr);
    tree->SetItemImage(3, nullptr);
    EXPECT_EQ(list(), 0) << "the list went with the last picture";
    tree->SetItemImage(2, SolidImage(16, 16, colours[1]).Get());
    EXPECT_NE(list(), 0);
    ASSERT_TRUE(tree->GetItemImage(2, &image));
    EXPECT_EQ(CentreColour(image.Get()), colours[1]);
}

TEST_F(TreeFixture, SelectionAndClicksBecomeEvents)
{
    tree->AddItem(1, u"one", nullptr);
    tree->AddItem(2, u"two", nullptr);
    EXPECT_TRUE(tree->SetSelectedItem(2));
    EXPECT_TRUE(tree->IsItemSelected(2));
    EXPECT_EQ(tree->GetSelectedCount(), 1);
    EXPECT_EQ(tree->GetSelectedItemAt(1), KWS_NO_ITEM);
    EXPECT_FALSE(tree->SetSelectedItem(9));
    EXPECT_TRUE(tree->SetItemSelected(77, false)) << "false clears whatever the id";
    EXPECT_EQ(tree->GetSelectedItem(), KWS_NO_ITEM);
    log.Clear();

    // A right click on an item selects it, then asks for its context menu; on empty space nothing.
    const POINT one = LabelPoint(1);
    tree->ClearSelection();
    log.Clear();
    Mouse(MOUSEEVENTF_RIGHTDOWN, one.x, one.y);
    Mouse(MOUSEEVENTF_RIGHTUP, one.x, one.y);
    Drain();
    EXPECT_EQ(tree->GetSelectedItem(), 1);
    EXPECT_EQ(log.Take(KWS_FAMILY_SELECTION), (std::vector<Seen>{{KWS_FAMILY_SELECTION, 0}}));
    log.Clear();
    Mouse(MOUSEEVENTF_RIGHTDOWN, one.x, one.y);
    Mouse(MOUSEEVENTF_RIGHTUP, one.x, one.y);
    Drain();
    const POINT c = ClientOf(one);
    auto input = log.Take(KWS_FAMILY_INPUT);
    std::erase_if(input, [](const Seen& s) { return s.key != 152; });
    EXPECT_EQ(input, (std::vector<Seen>{{KWS_FAMILY_INPUT, KWS_INPUT_CLICK, 152, float(c.x), float(c.y)}}));
    Mouse(MOUSEEVENTF_RIGHTDOWN, one.x, one.y + 150);
    Mouse(MOUSEEVENTF_RIGHTUP, one.x, one.y + 150);
    Drain();
    input = log.Take(KWS_FAMILY_INPUT);
    EXPECT_TRUE(std::none_of(input.begin(), input.end(), [](const Seen& s) { return s.key == 152; }));

    // A left click reports the button-up the control swallows.
    const POINT two = LabelPoint(2);
    log.Clear();
    Mouse(MOUSEEVENTF_LEFTDOWN, two.x, two.y);
    Mouse(MOUSEEVENTF_LEFTUP, two.x, two.y);
    Drain();
    const POINT c2 = ClientOf(two);
    input = log.Take(KWS_FAMILY_INPUT);
    std::erase_if(input, [](const Seen& s) { return s.code != KWS_INPUT_BUTTON_UP; });
    EXPECT_EQ(input, (std::vector<Seen>{{KWS_FAMILY_INPUT, KWS_INPUT_BUTTON_UP, 147, float(c2.x), float(c2.y)}}))
        << "one button-up for a click";

    // Pressing and moving starts a drag of the item under the press, selected first.
    const POINT p = LabelPoint(1);
    log.Clear();
    Mouse(MOUSEEVENTF_LEFTDOWN, p.x, p.y);
    Mouse(0, p.x + 6, p.y);
    Mouse(MOUSEEVENTF_LEFTUP, p.x + 6, p.y);
    Drain();
    EXPECT_EQ(tree->GetSelectedItem(), 1);
    const auto selection = log.Take(KWS_FAMILY_SELECTION);
    ASSERT_FALSE(selection.empty());
    EXPECT_EQ(selection.back(), (Seen{KWS_FAMILY_SELECTION, 2}));
}

TEST_F(TreeFixture, LabelsAreEditedOnlyWithTheItemsPermission)
{
    tree->AddItem(1, u"one", nullptr);
    tree->AddItem(2, u"two", nullptr);
    EXPECT_FALSE(tree->EditItem(1));
    EXPECT_FALSE(tree->GetItemFlag(1));
    tree->SetItemFlag(5, true); // also for an id without an item
    EXPECT_TRUE(tree->GetItemFlag(5));
    EXPECT_FALSE(tree->EditItem(5));
    EXPECT_FALSE(tree->EditItem(KWS_TREE_ROOT));

    // A user's click on the selected label opens no editor without the permission.
    const POINT two = LabelPoint(2);
    Mouse(MOUSEEVENTF_LEFTDOWN, two.x, two.y);
    Mouse(MOUSEEVENTF_LEFTUP, two.x, two.y);
    Drain();
    EXPECT_EQ(SendMessage(Native(), TVM_GETEDITCONTROL, 0, 0), 0);

    tree->SetItemFlag(1, true);
    struct Case {
        WORD key;
        std::vector<std::u16string> cast;
    } cases[] = {{VK_RETURN, {u"uno"}}, {VK_ESCAPE, {}}};
    for (const Case& c : cases) {
        labels.clear();
        ASSERT_TRUE(tree->EditItem(1));
        auto edit = reinterpret_cast<HWND>(SendMessage(Native(), TVM_GETEDITCONTROL, 0, 0));
        ASSERT_NE(edit, nullptr);
        SetWindowText(edit, u"uno");
        SetFocus(edit);
        Key(c.key);
        Key(c.key, true);
        Drain();
        EXPECT_EQ(labels, c.cast) << c.key;
        EXPECT_EQ(TextOf(1), u"one") << "the caller sets the label it takes";
        EXPECT_EQ(SendMessage(Native(), TVM_GETEDITCONTROL, 0, 0), 0);
    }
}

TEST_F(TreeFixture, ADragOverTheTreeSelectsScrollsAndOpensWithoutSelectionEvents)
{
    tree->AddItem(1, u"folder", nullptr);
    tree->AddChildItem(1, 2, u"inside", nullptr);
    for (uint16_t i = 0; i < 30; ++i) tree->AddItem(static_cast<uint16_t>(100 + i), u"row", nullptr);
    const POINT folder = ClientOf(LabelPoint(1));
    tree->ClearSelection();
    log.Clear();

    Drag(0, folder);
    Drag(1, folder);
    EXPECT_EQ(tree->GetSelectedItem(), 1);
    g_now += 900;
    Drag(1, folder);
    EXPECT_FALSE(tree->IsItemExpanded(1));
    g_now += 200;
    Drag(1, folder);
    EXPECT_TRUE(tree->IsItemExpanded(1)) << "hovered for over a second";

    // Hovering the topmost shown item (not the first) scrolls the tree up by one.
    HWND h = Native();
    SendMessage(h, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    SendMessage(h, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    const auto first = [&] { return SendMessage(h, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0); };
    const LRESULT before = first();
    const POINT top{folder.x, 3};
    Drag(1, top);
    g_now += 150;
    Drag(1, top);
    EXPECT_NE(first(), before);
    Drag(3, top);
    EXPECT_TRUE(log.Take(KWS_FAMILY_SELECTION).empty()) << "no selection events during the drag";

    // Selection events are back once the drag is over.
    tree->SetSelectedItem(100);
    EXPECT_EQ(log.Take(KWS_FAMILY_SELECTION).size(), 1u);
}
