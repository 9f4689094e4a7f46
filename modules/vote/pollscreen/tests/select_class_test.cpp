// The class choice: the list's order and pictures, OK following the selection, the end codes and
// the command ids of a run, and the manager asking for a class when none is current.
#include <algorithm>
#include <optional>

#include "KVMSelectClassDlg.h"
#include "PollScreenTest.h"
#include "kdk/KDKModule.h"
#include "kws/KWSWindowTable.h"

using namespace pollscreen_test;

namespace {

KDKPtr<KOSList> Names(std::initializer_list<const char16_t*> names)
{
    KDKPtr<KOSList> list;
    EXPECT_TRUE(KDKObjectFactory->CreateList(&list));
    for (const char16_t* name : names) {
        KDKPtr<KOSString> text;
        KDKObjectFactory->CreateString(name, &text);
        list->AddTail(text.Get());
    }
    return list;
}

std::u16string ItemText(KWSListWindow* list, uint16_t id)
{
    KDKPtr<KOSString> text;
    return list->GetItemText(id, &text) ? Text(text.Get()) : u"<none>";
}

std::vector<uint32_t> ResourcePixels(const char16_t* name)
{
    KDKPtr<KGSImage> image;
    EXPECT_TRUE(KDKGetImage(name, &image));
    return Pixels(image.Get());
}

std::vector<uint32_t> ItemPixels(KWSListWindow* list, uint16_t id)
{
    KDKPtr<KGSImage> image;
    if (!list->GetItemImage(id, &image)) return {};
    return Pixels(image.Get());
}

class SelectClass : public PollScreen {
protected:
    // Waits until `dialog`'s controls exist.
    static DialogScript::Step Opened(KVMSelectClassDlg& dialog)
    {
        return [&dialog] { return dialog.GetList() != nullptr && dialog.GetOKButton() != nullptr; };
    }
    static DialogScript::Step Post(KVMSelectClassDlg& dialog, uint16_t command)
    {
        return [&dialog, command] { return KDKWindowSystem->SendCommand(dialog.GetWindow(), command, KWS_SENDCOMMAND_POST); };
    }
    static DialogScript::Step Do(std::function<void()> what)
    {
        return [what] {
            what();
            return true;
        };
    }
};

TEST_F(SelectClass, TheAnonymousClassComesFirstWithItsOwnPictureUnderTheColumnTitle)
{
    KVMSelectClassDlg dialog(Names({u"Math", u"Anonymous Class", u"Art"}).Get());
    std::vector<std::u16string> shown;
    std::u16string title;
    std::vector<std::vector<uint32_t>> pictures;
    DialogScript script({Opened(dialog), Do([&] {
                             KWSGridWindow* list = dialog.GetList();
                             for (uint16_t i = 0; i < list->GetItemCount(); ++i) {
                                 shown.push_back(ItemText(list, list->GetItemID(i)));
                                 pictures.push_back(ItemPixels(list, list->GetItemID(i)));
                             }
                             KDKPtr<KOSString> column;
                             if (list->GetColumnText(KWS_GRID_FIRST_COLUMN, &column)) title = Text(column.Get());
                         }),
                         Post(dialog, 2)});
    EXPECT_EQ(dialog.RunModal(window.Get()), 2u);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Anonymous Class", u"Math", u"Art"}));
    EXPECT_EQ(title, u"Class");
    const std::vector<uint32_t> classPicture = ResourcePixels(u"IMAGE_SELECT_CLASS");
    const std::vector<uint32_t> anonymousPicture = ResourcePixels(u"IMAGE_SELECT_ANONYMOUS");
    ASSERT_FALSE(classPicture.empty());
    ASSERT_NE(classPicture, anonymousPicture);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0], anonymousPicture);
    EXPECT_EQ(pictures[1], classPicture);
    EXPECT_EQ(pictures[2], classPicture);
}

TEST_F(SelectClass, OkIsEnabledOnlyWhileANameIsSelected)
{
    KVMSelectClassDlg dialog(Names({u"Math", u"Art"}).Get());
    std::vector<bool> enabled;
    auto record = [&] { enabled.push_back(dialog.GetOKButton()->IsEnabled()); };
    // The selection is changed the way a click changes it; the list's own event moves OK.
    DialogScript script({Opened(dialog), Do(record),
                         Do([&] { dialog.GetList()->SetSelectedItem(dialog.GetList()->GetItemID(1)); }), Do(record),
                         Do([&] { dialog.GetList()->ClearSelection(); }), Do(record), Post(dialog, 1), Do(record),
                         Post(dialog, 2)});
    EXPECT_EQ(dialog.RunModal(window.Get()), 2u);
    // A command 1 without a selection leaves the dialog open and chooses nothing.
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(dialog.GetChosenName(), u"");
}

TEST_F(SelectClass, AnEmptyListNeverEnablesOk)
{
    KDKPtr<KOSList> none = Names({});
    for (KOSList* names : {none.Get(), static_cast<KOSList*>(nullptr)}) {
        KVMSelectClassDlg dialog(names);
        std::vector<bool> enabled;
        uint16_t count = 0xFFFF;
        DialogScript script({Opened(dialog), Do([&] {
                                 count = dialog.GetList()->GetItemCount();
                                 dialog.GetList()->SetSelectedItem(0);
                                 dialog.OnSelectionChanged(dialog.GetList());
                                 enabled.push_back(dialog.GetOKButton()->IsEnabled());
                             }),
                             Post(dialog, 1), Do([&] { enabled.push_back(dialog.GetOKButton()->IsEnabled()); }),
                             Post(dialog, 2)});
        EXPECT_EQ(dialog.RunModal(window.Get()), 2u);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(enabled, (std::vector<bool>{false, false}));
    }
}

TEST_F(SelectClass, OkGivesTheSelectedNameCancelGivesTwoAndTheItemsIdsAreGivenBack)
{
    struct Case {
        const char* what;
        std::optional<uint16_t> select; // the index selected before the command
        uint16_t command;
        uint32_t result;
        std::u16string chosen;
    };
    const Case cases[] = {
        {"OK", 2, 1, 1, u"Art"},
        {"OK on the anonymous class", 0, 1, 1, u"Anonymous Class"},
        {"cancel after a selection", 1, 2, 2, u""},
        {"cancel", std::nullopt, 2, 2, u""},
    };
    std::vector<uint16_t> used;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVMSelectClassDlg dialog(Names({u"Math", u"Art", u"Anonymous Class"}).Get());
        DialogScript script({Opened(dialog), Do([&] {
                                 used.insert(used.end(), dialog.GetItemCommands().begin(), dialog.GetItemCommands().end());
                                 if (c.select) dialog.GetList()->SetSelectedItem(dialog.GetList()->GetItemID(*c.select));
                             }),
                             Post(dialog, c.command)});
        EXPECT_EQ(dialog.RunModal(window.Get()), c.result);
        EXPECT_EQ(dialog.GetChosenName(), c.chosen);
        EXPECT_EQ(dialog.GetWindow(), nullptr);
        EXPECT_EQ(dialog.GetList(), nullptr);
        EXPECT_TRUE(dialog.GetItemCommands().empty());
    }
    ASSERT_EQ(used.size(), 12u);

    // Every id handed to the items comes back from the window system: none is still taken.
    std::vector<uint16_t> taken;
    for (int i = 0; i < 4096 && !used.empty(); ++i) {
        const uint16_t id = KDKWindowSystem->AllocateCommandID();
        taken.push_back(id);
        std::erase(used, id);
    }
    for (uint16_t id : taken) KDKWindowSystem->FreeCommandID(id);
    EXPECT_TRUE(used.empty()) << used.size() << " item ids were not given back";
}

TEST_F(SelectClass, WithoutItsLayoutTheDialogAnswersTwoAtOnce)
{
    KDKPtr<KWSWindowTable> table = KDKWindowTable;
    KDKWindowTable.Release();
    KVMSelectClassDlg dialog(Names({u"Math"}).Get());
    // Nothing may run: a dialog that did would be ended with 0xDEAD.
    uint32_t result = 0;
    {
        DialogScript script({});
        result = dialog.RunModal(window.Get());
    }
    KDKWindowTable = table;
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(dialog.GetWindow(), nullptr);
}

TEST_F(SelectClass, TheManagerAsksForAClassAndTheChoiceBecomesCurrentAndReachesTheToolbar)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    manager->SetToolbar(&toolbar);
    EmptyGradebook(); // the module's start made the anonymous class
    KDKPtr<KVMClass> math = NewClass(u"Math", 2), art = NewClass(u"Art", 1);
    std::vector<std::u16string> offered;
    auto list = [] {
        KDKPtr<KWSModalDialogWindow> front = DialogScript::Front();
        KDKPtr<KWSWindow> element;
        KDKPtr<KWSListWindow> out;
        if (front.IsValid() && front->GetElement(u"LIST_CLASSES", true, &element) && element.IsValid())
            element->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&out));
        return out;
    };
    DialogScript script({[&] { return list().IsValid() && list()->GetItemCount() == 2; },
                         [&] {
                             KDKPtr<KWSListWindow> classes = list();
                             for (uint16_t i = 0; i < classes->GetItemCount(); ++i) {
                                 const std::u16string name = ItemText(classes.Get(), classes->GetItemID(i));
                                 offered.push_back(name);
                                 if (name == u"Art") classes->SetSelectedItem(classes->GetItemID(i));
                             }
                             return true;
                         },
                         [&] { return KDKWindowSystem->SendCommand(DialogScript::Front().Get(), 1, KWS_SENDCOMMAND_POST); }});
    KDKPtr<KVMClass> current;
    ASSERT_TRUE(manager->GetCurrentClass(&current));
    ASSERT_TRUE(current.IsValid());
    EXPECT_EQ(current->GetId(), art->GetId());
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<std::u16string>{u"Art", u"Math"}));
    EXPECT_EQ(host.selected, std::vector<std::u16string>{u"Art"});
    EXPECT_EQ(toolbar.selected, std::vector<std::u16string>{u"Art"});
    // The class is current now: asked again, the manager answers without a dialog.
    KDKPtr<KVMClass> again;
    ASSERT_TRUE(manager->GetCurrentClass(&again));
    EXPECT_EQ(again->GetId(), art->GetId());
    EXPECT_EQ(host.selected.size(), 1u);
}

} // namespace
