// The page selection dialog of page-wise exports: the page range syntax on a notebook of ten
// pages, the radio buttons and the range edit, the picture sizes, and the refused range.
#include <string>
#include <vector>

#include "DialogsTest.h"
#include "dialogs/KSAPageSelectionWindow.h"

TEST(PageRangeText, IsReadAgainstTheNotebooksPageCount)
{
    using Pages = std::vector<uint32_t>;
    const struct {
        const char16_t* text;
        bool valid;
        Pages pages;
    } cases[] = {
        {u"1-3,5", true, {1, 2, 3, 5}}, {u"5,1-2", true, {1, 2, 5}}, {u"2,2,1-3", true, {1, 2, 3}},
        {u"3-", true, {3}},             {u"1,,2", true, {1, 2}},     {u",4,", true, {4}},
        {u"010", true, {10}},           {u"3-1,4", true, {4}},       {u"3-1", false, {}},
        {u"-3", false, {}},             {u"0", false, {}},           {u"11", false, {}},
        {u"1, 2", false, {}},           {u"1-2-3", false, {}},       {u"", false, {}},
        // Numbers past the count are invalid however large: no wrap-around to a small page.
        {u"4294967297", false, {}},     {u"1-4294967297", false, {}}, {u"18446744073709551617", false, {}},
        {u"2-99999999999999999999999", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.text));
        Pages pages = {99};
        EXPECT_EQ(KSAParsePageRange(c.text, 10, pages), c.valid);
        EXPECT_EQ(pages, c.pages);
    }
    Pages none;
    EXPECT_FALSE(KSAParsePageRange(u"1", 0, none)) << "an empty notebook has no page 1";
}

namespace {

class PageSelectionDialogTest : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        document = NewDocument(10);
        document->SetCurrentPageAt(6);
    }
    std::u16string Title() const { return KOMResourceString(u"STR_PAGE_SELECTION_WINDOW"); }
    // Runs a dialog with `steps`; its result.
    uint32_t Run(KSAPageSelectionWindow& dialog, std::vector<EditorDialogStep> steps)
    {
        steps.insert(steps.begin(), EditorDialogDriver::Shown(Title()));
        EditorDialogDriver driver(std::move(steps));
        return dialog.DoModal(host.Get());
    }
    // What the dialog chose: -1 for the document, else page indexes.
    std::vector<int> Chosen(KSAPageSelectionWindow& dialog)
    {
        KDKPtr<KOSList> objects;
        EXPECT_TRUE(dialog.GetObjects(&objects));
        std::vector<int> out;
        for (KOSInterface* item : Items(objects.Get())) {
            if (item == static_cast<KOSInterface*>(document.Get())) {
                out.push_back(-1);
                continue;
            }
            for (uint32_t i = 0; i < document->GetChildCount(); ++i) {
                KDKPtr<KOMObject> page;
                if (document->GetChild(i, &page) && static_cast<KOSInterface*>(page.Get()) == item)
                    out.push_back(static_cast<int>(i));
            }
        }
        return out;
    }
    static EditorDialogStep Radio(const char16_t* name, bool* out)
    {
        return EditorDialogDriver::Do([name, out](KWSModalDialogWindow* dialog) {
            auto radio = EditorDialogDriver::Element<KWSButtonWindow>(dialog, name, IID_KWSButtonWindow);
            *out = radio.IsValid() && radio->IsChecked();
        });
    }

    KDKPtr<KOMDocumentObject> document;
};

} // namespace

TEST_F(PageSelectionDialogTest, AllPagesIsTheDocumentItselfAndTheCurrentPageIsItsPage)
{
    KSAPageSelectionWindow all(document.Get(), true, true);
    bool allChecked = false;
    EXPECT_EQ(Run(all, {Radio(u"RADIO_ALL_PAGES", &allChecked), EditorDialogDriver::Command(1)}), 1u);
    EXPECT_TRUE(allChecked);
    EXPECT_EQ(Chosen(all), std::vector<int>{-1});
    float width = 0, height = 0;
    all.GetSize(&width, &height);
    EXPECT_EQ(width, 640.0f);
    EXPECT_EQ(height, 480.0f);

    KSAPageSelectionWindow current(document.Get(), true, true);
    EXPECT_EQ(Run(current, {EditorDialogDriver::Check(u"RADIO_ALL_PAGES", false),
                            EditorDialogDriver::Check(u"RADIO_CURRENT_PAGE", true), EditorDialogDriver::Command(1)}),
              1u);
    EXPECT_EQ(Chosen(current), std::vector<int>{6});
}

TEST_F(PageSelectionDialogTest, TypingARangeChoosesCustomPagesInAscendingOrder)
{
    KSAPageSelectionWindow dialog(document.Get(), true, false);
    bool all = true, custom = false;
    EXPECT_EQ(Run(dialog, {EditorDialogDriver::Type(u"EDIT_CUSTOM_PAGES", u"5,1-2"), Radio(u"RADIO_ALL_PAGES", &all),
                           Radio(u"RADIO_CUSTOM_PAGES", &custom), EditorDialogDriver::Command(1)}),
              1u);
    EXPECT_FALSE(all);
    EXPECT_TRUE(custom);
    EXPECT_EQ(Chosen(dialog), (std::vector<int>{0, 1, 4}));
}

TEST_F(PageSelectionDialogTest, ARefusedRangeKeepsTheDialogOpenAndCancelChoosesNothing)
{
    for (const char16_t* text : {u"11", u"4294967297", u""}) {
        SCOPED_TRACE(kpl::ToUtf8(text));
        boxes.clear();
        KSAPageSelectionWindow dialog(document.Get(), true, true);
        std::u16string kept;
        EXPECT_EQ(Run(dialog, {EditorDialogDriver::Type(u"EDIT_CUSTOM_PAGES", text), EditorDialogDriver::Command(1),
                               EditorDialogDriver::Until([&] { return !boxes.empty(); }),
                               EditorDialogDriver::Shown(Title()),
                               EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                                   kept = EditorDialogDriver::TextOf(d, u"EDIT_CUSTOM_PAGES");
                               }),
                               EditorDialogDriver::Command(2)}),
                  2u);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, Title());
        EXPECT_EQ(boxes[0].text, KOMResourceString(u"STR_INVALID_PAGE_RANGE"));
        EXPECT_EQ(kept, text) << "the text stays as typed";
        EXPECT_TRUE(Chosen(dialog).empty());
    }
}

TEST_F(PageSelectionDialogTest, ThePictureSizeFollowsTheDropDownAndDisabledChoicesStayOff)
{
    const struct {
        const char16_t* item;
        float width, height;
    } sizes[] = {{u"ITEM_SIZE_ORIGINAL", 0, 0}, {u"ITEM_SIZE_SMALL", 448, 336}, {u"ITEM_SIZE_LARGE", 1024, 768}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(kpl::ToUtf8(s.item));
        KSAPageSelectionWindow dialog(document.Get(), true, true);
        // A user's choice in the drop-down raises its selection event.
        EXPECT_EQ(Run(dialog, {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                                   auto list = EditorDialogDriver::Element<KWSListWindow>(d, u"DROP_DOWN_PICTURE_SIZE",
                                                                                          IID_KWSListWindow);
                                   ASSERT_TRUE(list.IsValid());
                                   list->SetItemSelected(KDKWindowTable->GetCommandID(s.item), true);
                                   dialog.OnSelectionChanged(list.Get());
                               }),
                               EditorDialogDriver::Command(1)}),
                  1u);
        float width = -1, height = -1;
        dialog.GetSize(&width, &height);
        EXPECT_EQ(width, s.width);
        EXPECT_EQ(height, s.height);
    }

    // Without the page choice the radio buttons and the range are off and the whole notebook is
    // written; without the size the drop-down is off and 640 x 480 stays.
    KSAPageSelectionWindow dialog(document.Get(), false, false);
    bool enabled[5] = {true, true, true, true, true};
    EXPECT_EQ(Run(dialog, {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                               const char16_t* names[] = {u"RADIO_ALL_PAGES", u"RADIO_CURRENT_PAGE",
                                                          u"RADIO_CUSTOM_PAGES", u"EDIT_CUSTOM_PAGES",
                                                          u"DROP_DOWN_PICTURE_SIZE"};
                               for (int i = 0; i < 5; ++i) {
                                   KDKPtr<KWSWindow> control;
                                   enabled[i] = d->GetElement(names[i], true, &control) && control->IsEnabled();
                               }
                           }),
                           EditorDialogDriver::Command(1)}),
              1u);
    for (bool on : enabled) EXPECT_FALSE(on);
    EXPECT_EQ(Chosen(dialog), std::vector<int>{-1});
    float width = 0, height = 0;
    dialog.GetSize(&width, &height);
    EXPECT_EQ(width, 640.0f);
    EXPECT_EQ(height, 480.0f);
    WithoutLayouts([&] {
        KSAPageSelectionWindow none(document.Get(), true, true);
        EXPECT_EQ(none.DoModal(host.Get()), 2u);
    });
}
