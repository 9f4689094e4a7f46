// The folder and item commands of the manager: folder data read from the clipboard, deleting
// after the confirmation and installing imported items.
#include "GalleryTest.h"
#include "KSAGalleryItem.h"
#include "KSAGalleryManager.h"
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
