// The folder and item commands of the manager: folder data read from the clipboard, deleting
// after the confirmation and installing imported items.
#include "GalleryTest.h"
#include "KSAGalleryItem.h"
#include "KSAGalleryManager.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObject.h"

namespace {

KDKPtr<KSAGalleryItem> Picture(KSAGalleryManager& manager, const char16_t* name, const char16_t* folder,
                               const char* png = "cat.png")
{
    return AddPicture(manager, name, folder, std::string(KAVRA_GALLERY_TESTS) + "/fixtures/" + png);
}

std::string Bytes(const std::u16string& text) { return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2); }

} // namespace

TEST(GalleryFolderData, OnlyATextEndingInTheBlockAndStartingWithABackslashIsAFolder)
{
    struct Case {
        std::string bytes;
        std::u16string path;
    };
    const std::u16string folder = u"\\Gallery\\Animals";
    const Case cases[] = {
        {Bytes(folder + u'\0'), folder},
        {Bytes(folder + u'\0' + u"junk"), folder},
        // No 0 inside the block: whatever follows it in memory is not read.
        {Bytes(folder), u""},
        {Bytes(u"Gallery\\Animals" + std::u16string(1, u'\0')), u""},
        {Bytes(std::u16string(1, u'\0')), u""},
        {std::string("\\"), u""},
        {std::string(), u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KSAGalleryManager::FolderPathOfData(c.bytes.data(), c.bytes.size()), c.path) << c.bytes.size();
    EXPECT_EQ(KSAGalleryManager::FolderPathOfData(nullptr, 10), u"");
}

TEST_F(ManagerTest, DeletingItemsNeedsTheAnswerYesAndKeepsTheirOtherFolders)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\Cats");
    manager->EnsureFolder(u"\\Gallery\\Pets");
    KDKPtr<KSAGalleryItem> tom = Picture(*manager, u"Tom", u"\\Gallery\\Cats");
    KDKPtr<KSAGalleryItem> kitty = Picture(*manager, u"Kitty", u"\\Gallery\\Cats", "dog.png");
    tom->CopyFolder({}, u"\\Gallery\\Pets");
    manager->SelectFolder(u"\\Gallery\\Cats");
    views.selection = {tom, kitty};
    for (uint32_t answer : {0u, 2u, 8u}) {
        views.answer = answer;
        manager->DeleteItemsCommand();
    }
    EXPECT_EQ(views.questions.size(), 3u);
    EXPECT_EQ(manager->QueryItems(u"\\Gallery\\Cats", false, false, false).size(), 2u);
    views.answer = 4;
    manager->DeleteItemsCommand();
    EXPECT_TRUE(manager->QueryItems(u"\\Gallery\\Cats", false, false, false).empty());
    const auto pets = manager->QueryItems(u"\\Gallery\\Pets", false, false, false);
    ASSERT_EQ(pets.size(), 1u);
    EXPECT_EQ(pets[0]->GetDisplayName(), u"Tom");
    EXPECT_EQ(pets[0]->GetFolders(), (KSAStringSet{u"\\Gallery\\Pets"}));
    // The item in no folder any more went with its files.
    EXPECT_FALSE(std::filesystem::exists(U8(kitty->GetContentPath())));
}

TEST_F(ManagerTest, DeletingAFolderNeedsTheAnswerYes)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\Cats");
    manager->SelectFolder(u"\\Gallery\\Cats");
    views.answer = 2;
    manager->DeleteFolderCommand();
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery\\Cats"));
    views.answer = 4;
    manager->DeleteFolderCommand();
    EXPECT_FALSE(manager->FolderExists(u"\\Gallery\\Cats"));
    // A root is never deleted, nor asked about.
    manager->SelectFolder(u"\\Gallery");
    views.questions.clear();
    manager->DeleteFolderCommand();
    EXPECT_TRUE(views.questions.empty());
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery"));
}

TEST_F(ManagerTest, InstallingMovesImportsIntoTheGalleryAndDropsEmptyPacks)
{
    Make();
    manager->EnsureFolder(u"\\Imports\\Animals Pack\\Birds");
    manager->EnsureFolder(u"\\Gallery\\Samples");
    Picture(*manager, u"Robin", u"\\Imports\\Animals Pack\\Birds");
    manager->SelectFolder(u"\\Gallery\\Samples");
    EXPECT_FALSE(manager->CanInstall());
    manager->SelectFolder(u"\\Imports\\Animals Pack\\Birds");
    ASSERT_TRUE(manager->CanInstall());
    manager->InstallFolderCommand();
    const auto birds = manager->QueryItems(u"\\Gallery\\Birds", false, false, false);
    ASSERT_EQ(birds.size(), 1u);
    EXPECT_EQ(birds[0]->GetDisplayName(), u"Robin");
    EXPECT_EQ(birds[0]->GetFolders(), (KSAStringSet{u"\\Gallery\\Birds"}));
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery\\Birds"));
    EXPECT_FALSE(manager->FolderExists(u"\\Imports\\Animals Pack\\Birds"));
    EXPECT_FALSE(manager->FolderExists(u"\\Imports\\Animals Pack"));
    EXPECT_TRUE(manager->FolderExists(u"\\Imports"));
    // The move is on disk: the description names the new folder.
    EXPECT_NE(ReadText(U8(birds[0]->GetDataFolder() + birds[0]->GetXmlFileName())).find("[GALLERY]\\Birds"),
              std::string::npos);
}

#include "KSAContentWindow.h"
#include "KSAGalleryIds.h"
#include "kom/KOMObjectFactory.h"

TEST_F(ManagerTest, ADoubleClickedItemGoesWhereItsKindBelongs)
{
    Make();
    const KDKPtr<KOMObjectFactory> objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    ASSERT_TRUE(objects.IsValid());
    KDKPtr<KOMPageObject> page, markupPage;
    ASSERT_TRUE(objects->CreatePage(800, 600, 0xFFFFFFFF, nullptr, &page));
    ASSERT_TRUE(objects->CreatePage(800, 600, 0xFFFFFFF0, nullptr, &markupPage));
    KDKPtr<KOSList> pages;
    KDKObjectFactory->CreateList(&pages);
    KDKPtr<KOMPageObject> lessonPage;
    ASSERT_TRUE(objects->CreatePage(800, 600, 0xFF00FF00, nullptr, &lessonPage));
    pages->AddTail(lessonPage.Get());
    KDKPtr<KOMDocumentObject> lesson;
    ASSERT_TRUE(objects->CreateDocument(pages.Get(), &lesson));
    struct Case {
        KOMObject* object;
        uint32_t flags;
        KSA_ITEM_KIND kind;
        uint32_t command;
    };
    const Case cases[] = {
        {page.Get(), 0, KSA_ITEM_BACKGROUND, 0xF002},
        {markupPage.Get(), KSA_CREATE_MARKUP, KSA_ITEM_MARKUP, 0xF001},
        {lesson.Get(), 0, KSA_ITEM_LESSON, 0},
    };
    for (const Case& c : cases) {
        KDKPtr<KSAGalleryItem> item;
        ASSERT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &item, c.object, c.flags, u"\\Gallery",
                                                     manager->DataFolder()));
        ASSERT_EQ(item->GetKind(), c.kind);
        const KSA_ITEM_ACTION action = KSAItemAction(item.Get());
        EXPECT_EQ(action.editorCommand, c.command) << c.kind;
        if (c.kind == KSA_ITEM_LESSON)
            EXPECT_EQ(action.notebookArguments, u"\"" + item->GetContentPath() + u"\" \"<CLEAR_FILENAME>\"");
        else
            EXPECT_TRUE(action.notebookArguments.empty());
    }
    EXPECT_EQ(KSAItemAction(Picture(*manager, u"Tom", u"\\Gallery").Get()).editorCommand, 0xF000u);
    EXPECT_EQ(KSAItemAction(manager->FindFolder(u"\\Gallery")).folder, u"\\Gallery");
}

#include <map>

#include "kws/KWSClipboard.h"

namespace {

// A drag clipboard that records what is offered.
class RecordingClipboard final : public KWSClipboard {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    uint32_t IsDragClipboard() override { return 1; }
    bool IsFormatAvailable(uint32_t format) override { return offered.count(format) != 0; }
    bool GetData(uint32_t, KOSInterface**) override { return false; }
    bool ClearForWindow(KWSWindow*) override { return Clear(); }
    bool Clear() override
    {
        offered.clear();
        return true;
    }
    bool SetDataForWindow(uint32_t format, KOSInterface* object, KWSWindow*) override { return SetData(format, object); }
    bool SetData(uint32_t format, KOSInterface* object) override
    {
        offered[format] = object != nullptr;
        return true;
    }
    bool RenderAllFormats(KWSWindow*) override { return false; }
    std::map<uint32_t, bool> offered; // format -> with data now
};

} // namespace

TEST_F(ManagerTest, DraggedItemsAreOfferedByTheirKinds)
{
    Make();
    manager->SetClipboardFormats(101, 102);
    const uint32_t marker = KWS_CLIPBOARD_REGISTERED | 102;
    manager->EnsureFolder(u"\\Gallery\\Cats");
    manager->SelectFolder(u"\\Gallery\\Cats");
    KDKPtr<KSAGalleryItem> tom = Picture(*manager, u"Tom", u"\\Gallery\\Cats");
    KDKPtr<KSAGalleryItem> rex = Picture(*manager, u"Rex", u"\\Gallery\\Cats", "dog.png");
    RecordingClipboard clipboard;
    // One picture: a bitmap on request and the items' marker; copy or move.
    views.selection = {tom};
    EXPECT_EQ(manager->FillItemDragData(&clipboard, nullptr, nullptr), 3u);
    EXPECT_EQ(clipboard.offered, (std::map<uint32_t, bool>{{KWS_CLIPBOARD_BITMAP, false}, {marker, false}}));
    EXPECT_EQ(manager->DraggedItems().size(), 1u);
    // Two pictures: no single picture to render.
    views.selection = {tom, rex};
    EXPECT_EQ(manager->FillItemDragData(&clipboard, nullptr, nullptr), 3u);
    EXPECT_EQ(clipboard.offered.count(KWS_CLIPBOARD_BITMAP), 0u);
    // A folder among them goes nowhere.
    views.selection = {tom, KDKPtr<KSAGalleryItem>(manager->FindFolder(u"\\Gallery\\Cats"))};
    EXPECT_EQ(manager->FillItemDragData(&clipboard, nullptr, nullptr), 0u);
    // Items filed under a protected root are only copied.
    tom->CopyFolder({}, u"\\Vote");
    views.selection = {tom};
    EXPECT_EQ(manager->FillItemDragData(&clipboard, nullptr, nullptr), 1u);
}

TEST_F(ManagerTest, DroppedObjectsBecomeItemsOfTheFolder)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\Cats");
    KDKPtr<KOMObject> picture;
    ASSERT_TRUE(LoadContentFile(U16(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/cat.png"), 0, &picture));
    KDKPtr<KOSList> objects;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&objects));
    objects->AddTail(picture.Get());
    KDKPtr<KOSString> text;
    KDKObjectFactory->CreateString(u"not an object", &text);
    objects->AddTail(text.Get());
    const auto made = manager->AddObjects(objects.Get(), u"\\Gallery\\Cats", 0);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->GetKind(), KSA_ITEM_IMAGE);
    EXPECT_EQ(manager->QueryItems(u"\\Gallery\\Cats", false, false, false).size(), 1u);
    // Nothing goes into a protected root.
    EXPECT_TRUE(manager->AddObjects(objects.Get(), u"\\Vote", 0).empty());
}

// ---- New folder, properties, inserting files ------------------------------------------------------

TEST_F(ManagerTest, ANewFolderIsNamedFromTheDialogWithoutBackslashesOrOuterSpaces)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\Animals");
    struct Case {
        const char16_t* entered;
        uint32_t answer;
        const char16_t* made; // null: no folder
    };
    const Case cases[] = {
        {u"a\\b", 1, u"\\Gallery\\ab"},
        {u"  Birds  ", 1, u"\\Gallery\\Birds"},
        {u"\\ \\", 1, nullptr},
        {u"Fish", 2, nullptr},
        // An existing folder is taken as it is, with the new keywords.
        {u"Animals", 1, u"\\Gallery\\Animals"},
    };
    for (const Case& c : cases) {
        manager->SelectFolder(u"\\Gallery");
        const size_t before = manager->Items().size();
        views.dialog = [&](KSA_ITEM_PROPERTIES& p) {
            EXPECT_EQ(p.kind, KSA_ITEM_FOLDER);
            EXPECT_EQ(p.parentPath, u"\\Gallery");
            EXPECT_TRUE(p.name.empty());
            p.name = c.entered;
            p.keywordsText = u"wild\npets\n";
            return c.answer;
        };
        manager->NewFolderCommand();
        if (c.made == nullptr) {
            EXPECT_EQ(manager->Items().size(), before) << U8(c.entered);
            EXPECT_EQ(views.treeSelection, u"\\Gallery");
            continue;
        }
        KSAGalleryItem* folder = manager->FindFolder(c.made);
        ASSERT_NE(folder, nullptr) << U8(c.entered);
        EXPECT_EQ(folder->GetKeywords(), (KSAStringSet{u"wild", u"pets"}));
        EXPECT_FALSE(folder->IsBuiltIn());
        EXPECT_EQ(views.treeSelection, c.made);
        EXPECT_EQ(manager->CurrentFolder(), c.made);
    }
    EXPECT_EQ(manager->FindFolder(u"\\Gallery\\Fish"), nullptr);
    // Under a protected root the dialog is not even shown.
    const int shown = views.dialogs;
    manager->SelectFolder(u"\\Vote");
    manager->NewFolderCommand();
    EXPECT_EQ(views.dialogs, shown);
}

TEST_F(ManagerTest, FolderPropertiesRenameTheFolderAndReplaceItsKeywords)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\Cats");
    manager->EnsureFolder(u"\\Gallery\\Dogs");
    Picture(*manager, u"Tom", u"\\Gallery\\Cats");
    manager->FindFolder(u"\\Gallery\\Cats")->SetKeywords({u"old"});
    manager->SelectFolder(u"\\Gallery\\Cats");
    views.dialog = [](KSA_ITEM_PROPERTIES& p) {
        EXPECT_EQ(p.name, u"Cats");
        EXPECT_EQ(p.previousName, u"Cats");
        EXPECT_EQ(p.parentPath, u"\\Gallery");
        EXPECT_EQ(p.keywordsText, u"old");
        p.name = u" Kit\\tens ";
        p.keywordsText = u"pets";
        return 1u;
    };
    manager->FolderPropertiesCommand();
    ASSERT_NE(manager->FindFolder(u"\\Gallery\\Kittens"), nullptr);
    EXPECT_EQ(manager->FindFolder(u"\\Gallery\\Cats"), nullptr);
    EXPECT_EQ(manager->FindFolder(u"\\Gallery\\Kittens")->GetKeywords(), KSAStringSet{u"pets"});
    EXPECT_EQ(manager->QueryItems(u"\\Gallery\\Kittens", false, false, false).size(), 1u);
    // A sibling's name is refused by the rename; the keywords still change.
    views.dialog = [](KSA_ITEM_PROPERTIES& p) {
        p.name = u"Dogs";
        p.keywordsText = u"cats\nkittens";
        return 1u;
    };
    manager->FolderPropertiesCommand();
    EXPECT_EQ(views.messages, std::vector<std::u16string>{u"STR_DUPLICATE_FOLDER"});
    ASSERT_NE(manager->FindFolder(u"\\Gallery\\Kittens"), nullptr);
    EXPECT_EQ(manager->FindFolder(u"\\Gallery\\Kittens")->GetKeywords(), (KSAStringSet{u"cats", u"kittens"}));
    // The roots are not edited.
    const int shown = views.dialogs;
    manager->SelectFolder(u"\\Gallery");
    manager->FolderPropertiesCommand();
    EXPECT_EQ(views.dialogs, shown);
}

TEST_F(ManagerTest, ItemPropertiesNameOneItemAndGiveEverySelectedItemTheKeywords)
{
    Make({.multiKeyword = true});
    manager->EnsureFolder(u"\\Gallery\\Cats");
    manager->SelectFolder(u"\\Gallery\\Cats");
    KDKPtr<KSAGalleryItem> tom = Picture(*manager, u"Tom", u"\\Gallery\\Cats");
    KDKPtr<KSAGalleryItem> rex = Picture(*manager, u"Rex", u"\\Gallery\\Cats", "dog.png");
    views.selection = {tom};
    views.dialog = [](KSA_ITEM_PROPERTIES& p) {
        EXPECT_EQ(p.kind, KSA_ITEM_IMAGE);
        EXPECT_FALSE(p.several);
        EXPECT_FALSE(p.browseAllowed);
        EXPECT_TRUE(p.content.IsValid());
        p.name = u"  Tom cat ";
        p.keywordsText = u"grey";
        return 1u;
    };
    manager->ItemPropertiesCommand();
    EXPECT_EQ(tom->GetDisplayName(), u"Tom cat");
    EXPECT_EQ(tom->GetKeywords(), KSAStringSet{u"grey"});
    // An empty name is refused with a message; the keywords are taken.
    views.dialog = [](KSA_ITEM_PROPERTIES& p) {
        p.name = u"   ";
        p.keywordsText = u"cat";
        return 1u;
    };
    manager->ItemPropertiesCommand();
    EXPECT_EQ(tom->GetDisplayName(), u"Tom cat");
    EXPECT_EQ(tom->GetKeywords(), KSAStringSet{u"cat"});
    EXPECT_EQ(views.messages, std::vector<std::u16string>{u"STR_INVALID_FILE_NAME"});
    // Several items: only keywords; cancel changes nothing.
    views.selection = {tom, rex};
    views.dialog = [](KSA_ITEM_PROPERTIES& p) {
        EXPECT_TRUE(p.several);
        p.name = u"ignored";
        p.keywordsText = u"animal";
        return 1u;
    };
    manager->ItemPropertiesCommand();
    EXPECT_EQ(tom->GetDisplayName(), u"Tom cat");
    EXPECT_EQ(rex->GetDisplayName(), u"Rex");
    EXPECT_EQ(rex->GetKeywords(), KSAStringSet{u"animal"});
    EXPECT_EQ(tom->GetKeywords(), KSAStringSet{u"animal"});
    views.dialog = [](KSA_ITEM_PROPERTIES& p) {
        p.keywordsText = u"lost";
        return 2u;
    };
    manager->ItemPropertiesCommand();
    EXPECT_EQ(rex->GetKeywords(), KSAStringSet{u"animal"});
}

TEST_F(ManagerTest, ABackgroundWithAChangedPageBecomesANewItemInItsPlace)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\Skies");
    manager->SelectFolder(u"\\Gallery\\Skies");
    const KDKPtr<KOMObjectFactory> objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    ASSERT_TRUE(objects.IsValid());
    KDKPtr<KOMPageObject> page;
    ASSERT_TRUE(objects->CreatePage(800, 600, 0xFFFFFFFF, nullptr, &page));
    KDKPtr<KOMObject> picture;
    ASSERT_TRUE(LoadContentFile(U16(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/cat.png"), 0, &picture));
    page->SetBackground(picture.Get(), KOM_BACKGROUND_PLACE);
    KDKPtr<KSAGalleryItem> old;
    ASSERT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &old, page.Get(), 0, u"\\Gallery\\Skies",
                                                 manager->DataFolder()));
    ASSERT_TRUE(manager->AddItem(old.Get(), true));
    ASSERT_EQ(old->GetKind(), KSA_ITEM_BACKGROUND);
    old->SetKeywords({u"blue"});
    const std::string oldContent = U8(old->GetContentPath());
    views.selection = {old};
    views.dialog = [](KSA_ITEM_PROPERTIES& p) {
        EXPECT_TRUE(p.browseAllowed);
        const KDKPtr<KOMPageObject> first = KSAGalleryItemPropertyDlg::FirstPage(p.content.Get());
        if (!first.IsValid()) return 2u;
        EXPECT_EQ(first->GetBackgroundMode(), KOM_BACKGROUND_PLACE);
        KDKPtr<KOMObject> background;
        first->GetBackground(&background);
        first->SetBackground(background.Get(), KOM_BACKGROUND_TILE);
        p.contentChanged = true;
        p.name = u"Sky";
        return 1u;
    };
    manager->ItemPropertiesCommand();
    const auto shown = manager->QueryItems(u"\\Gallery\\Skies", false, false, false);
    ASSERT_EQ(shown.size(), 1u);
    KSAGalleryItem* made = shown[0].Get();
    EXPECT_NE(made, old.Get());
    EXPECT_EQ(made->GetKind(), KSA_ITEM_BACKGROUND);
    EXPECT_EQ(made->GetDisplayName(), u"Sky");
    EXPECT_EQ(made->GetKeywords(), KSAStringSet{u"blue"});
    EXPECT_EQ(made->GetFolders(), KSAStringSet{u"\\Gallery\\Skies"});
    EXPECT_FALSE(std::filesystem::exists(oldContent));
    KDKPtr<KOMObject> content;
    ASSERT_TRUE(made->LoadContent(&content));
    const KDKPtr<KOMPageObject> saved = KSAGalleryItemPropertyDlg::FirstPage(content.Get());
    ASSERT_TRUE(saved.IsValid());
    EXPECT_EQ(saved->GetBackgroundMode(), KOM_BACKGROUND_TILE);
}

TEST_F(ManagerTest, AnInsertedFileBecomesAnItemNamedAfterItOrShowsWhyNot)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\Cats");
    manager->SelectFolder(u"\\Gallery\\Cats");
    views.insertFile = U16(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/cat.png");
    manager->InsertFileCommand();
    const auto shown = manager->QueryItems(u"\\Gallery\\Cats", false, false, false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->GetDisplayName(), u"cat");
    EXPECT_EQ(shown[0]->GetKind(), KSA_ITEM_IMAGE);
    ASSERT_EQ(views.newItems.size(), 1u);
    EXPECT_EQ(views.newItems[0].Get(), shown[0].Get());
    EXPECT_TRUE(views.messages.empty());
    // A file that loads as nothing.
    const std::string text = install + "/notes.txt";
    std::ofstream(text) << "not a picture";
    views.insertFile = U16(text);
    manager->InsertFileCommand();
    EXPECT_EQ(views.messages, std::vector<std::u16string>{u"STR_INVALID_FILE_MESSAGE STR_INVALID_NOT_CONTENT"});
    EXPECT_EQ(manager->QueryItems(u"\\Gallery\\Cats", false, false, false).size(), 1u);
    // Nothing goes under a protected root, and no file is asked for.
    manager->SelectFolder(u"\\Vote");
    views.insertFile = U16(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/dog.png");
    manager->InsertFileCommand();
    EXPECT_TRUE(manager->QueryItems(u"\\Vote", false, false, false).empty());
}
