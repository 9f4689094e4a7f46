// The list window: items by id, their order, and single and multiple selection.
#include "FramekitTest.h"
#include "kpl/controls.h"
#include "kws/KWSListWindow.h"

using namespace kpl;

namespace {

struct ListFixture : ::testing::Test {
    void SetUp() override
    {
        parent = MakeWindow(100, 100, 300, 300);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override
    {
        for (KWSListWindow* l : made) l->Release();
        if (parent != nullptr) parent->Release();
        Drain();
    }
    KWSListWindow* Make(uint32_t style = KWS_STYLE_VISIBLE, uint16_t items = 0)
    {
        KWSListWindow* list = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateListWindow(u"list", 10, 10, 200, 200, style, 0, parent, &list));
        if (list == nullptr) return nullptr;
        made.push_back(list);
        for (uint16_t i = 0; i < items; ++i) {
            const std::u16string text = u"item " + std::u16string(1, static_cast<char16_t>(u'0' + i));
            EXPECT_TRUE(list->AddItem(static_cast<uint16_t>(100 + i), text.c_str(), nullptr));
        }
        return list;
    }
    static std::vector<uint16_t> Ids(KWSListWindow* list)
    {
        std::vector<uint16_t> ids;
        for (uint16_t i = 0; i < list->GetItemCount(); ++i) ids.push_back(list->GetItemID(i));
        return ids;
    }
    static std::u16string TextOf(KWSListWindow* list, uint16_t id)
    {
        KDKPtr<KOSString> text;
        if (!list->GetItemText(id, &text)) return u"<none>";
        return text->GetBuffer();
    }

    EventLog log; // outlives the lists, which cast as they close
    KWSWindow* parent = nullptr;
    std::vector<KWSListWindow*> made;
};

} // namespace

TEST_F(ListFixture, AnEmptyList)
{
    KWSListWindow* list = Make();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetType(), static_cast<uint32_t>(KWS_TYPE_LIST));
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->GetSelectedItem(), KWS_NO_ITEM);
    EXPECT_EQ(list->GetSelectedCount(), 0);
    EXPECT_EQ(list->GetSelectedItemAt(0), KWS_NO_ITEM);
    EXPECT_TRUE(list->ClearSelection());
    EXPECT_EQ(list->GetItemIndex(5), KWS_NO_ITEM);
    EXPECT_EQ(list->GetItemID(0), KWS_NO_ITEM);
    EXPECT_NE(list->GetStyle() & KWS_LIST_SINGLE_SELECTION, 0u);
    EXPECT_EQ(list->GetElementCount(), 0u);
}

TEST_F(ListFixture, AddsInsertsAndRemovesItemsById)
{
    KWSListWindow* list = Make(KWS_STYLE_VISIBLE, 3);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->AddItem(7, u"seven", nullptr));
    EXPECT_EQ(list->GetItemIndex(7), 3);
    ASSERT_TRUE(list->InsertItem(0, 7, u"first seven", nullptr));
    EXPECT_EQ(Ids(list), (std::vector<uint16_t>{7, 100, 101, 102, 7}));
    // The first item of a shared id is the one every id operation finds.
    EXPECT_EQ(list->GetItemIndex(7), 0);
    EXPECT_EQ(TextOf(list, 7), u"first seven");
    ASSERT_TRUE(list->RemoveItem(7));
    EXPECT_EQ(Ids(list), (std::vector<uint16_t>{100, 101, 102, 7}));
    EXPECT_EQ(TextOf(list, 7), u"seven");
    EXPECT_TRUE(list->RemoveItem(999)); // unknown ids change nothing and still answer true
    EXPECT_EQ(list->GetItemCount(), 4);

    ASSERT_TRUE(list->SetItemText(101, u"renamed"));
    EXPECT_EQ(Ids(list), (std::vector<uint16_t>{100, 101, 102, 7}));
    EXPECT_EQ(TextOf(list, 101), u"renamed");
    EXPECT_EQ(TextOf(list, 999), u"<none>");

    // The list keeps no pictures, checks or enabled states.
    KGSImage* image = nullptr;
    EXPECT_FALSE(list->GetItemImage(100, &image));
    EXPECT_TRUE(list->IsItemEnabled(999));
    ASSERT_TRUE(list->RemoveAllItems());
    EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(ListFixture, ReadsLongTextsWhole)
{
    KWSListWindow* list = Make();
    ASSERT_NE(list, nullptr);
    const std::u16string longText(700, u'x');
    ASSERT_TRUE(list->AddItem(1, longText.c_str(), nullptr));
    EXPECT_EQ(TextOf(list, 1), longText);
}

TEST_F(ListFixture, SingleSelection)
{
    KWSListWindow* list = Make(KWS_STYLE_VISIBLE, 4);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->SetSelectedItem(999));
    ASSERT_TRUE(list->SetSelectedItem(102));
    EXPECT_EQ(list->GetSelectedItem(), 102);
    EXPECT_EQ(list->GetSelectedCount(), 1);
    EXPECT_EQ(list->GetSelectedItemAt(0), 102);
    EXPECT_EQ(list->GetSelectedItemAt(1), KWS_NO_ITEM);
    EXPECT_TRUE(list->IsItemSelected(102));
    EXPECT_FALSE(list->IsItemSelected(101));
    // Deselecting any id clears the one selection.
    EXPECT_TRUE(list->SetItemSelected(100, false));
    EXPECT_EQ(list->GetSelectedItem(), KWS_NO_ITEM);
    EXPECT_TRUE(list->SetItemSelected(101, true));
    EXPECT_EQ(list->GetSelectedItem(), 101);
}

TEST_F(ListFixture, MultipleSelection)
{
    KWSListWindow* list = Make(KWS_STYLE_VISIBLE | KWS_LIST_MULTIPLE_SELECTION, 10);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->GetStyle() & KWS_LIST_MULTIPLE_SELECTION, 0u);
    ASSERT_TRUE(list->SetItemSelected(105, true));
    ASSERT_TRUE(list->SetItemSelected(107, true));
    EXPECT_FALSE(list->SetItemSelected(999, true));
    EXPECT_EQ(list->GetSelectedCount(), 2);
    EXPECT_EQ(list->GetSelectedItem(), 105);
    EXPECT_EQ(list->GetSelectedItemAt(0), 105);
    EXPECT_EQ(list->GetSelectedItemAt(1), 107);
    EXPECT_EQ(list->GetSelectedItemAt(2), KWS_NO_ITEM);
    EXPECT_TRUE(list->IsItemSelected(107));

    // A renamed selected item keeps its place and id and comes back unselected.
    ASSERT_TRUE(list->SetItemText(107, u"renamed"));
    EXPECT_EQ(list->GetItemIndex(107), 7);
    EXPECT_FALSE(list->IsItemSelected(107));

    ASSERT_TRUE(list->SetSelectedItem(103));
    EXPECT_EQ(list->GetSelectedCount(), 1);
    ASSERT_TRUE(list->SetItemSelected(104, true));
    ASSERT_TRUE(list->ClearSelection());
    EXPECT_EQ(list->GetSelectedCount(), 0);
}

TEST_F(ListFixture, OnlyTheUsersSelectionChangesAreCast)
{
    KWSListWindow* list = Make(KWS_STYLE_VISIBLE, 5);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->AddListener(log.listener.Get()));
    ASSERT_TRUE(list->SetSelectedItem(101));
    Drain();
    EXPECT_TRUE(log.Take(KWS_FAMILY_SELECTION).empty());

    // Click the third line.
    const HWND hwnd = KWSWindowCoreImpl::FromWindow(list)->GetWindowHandle();
    RECT line{};
    ASSERT_NE(SendMessage(hwnd, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&line)), LB_ERR);
    POINT at{(line.left + line.right) / 2, (line.top + line.bottom) / 2};
    ClientToScreen(hwnd, &at);
    Mouse(0, at.x, at.y);
    Mouse(MOUSEEVENTF_LEFTDOWN, at.x, at.y);
    Mouse(MOUSEEVENTF_LEFTUP, at.x, at.y);
    Drain();
    EXPECT_EQ(log.Take(KWS_FAMILY_SELECTION), (std::vector<Seen>{{KWS_FAMILY_SELECTION, 0}}));
    EXPECT_EQ(list->GetSelectedItem(), 102);
}
