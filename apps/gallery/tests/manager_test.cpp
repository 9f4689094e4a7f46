#include "GalleryTest.h"
#include "KSAGalleryItem.h"
#include "KSAGalleryManager.h"
#include "kdk/KDKXML.h"
#include "kom/KOMObject.h"

namespace {

std::vector<std::u16string> Names(const std::vector<KDKPtr<KSAGalleryItem>>& items)
{
    std::vector<std::u16string> names;
    for (const auto& item : items) names.push_back(item->IsFolder() ? *item->GetFolders().begin() : item->GetDisplayName());
    return names;
}

TEST_F(ManagerTest, RootFoldersAndDiskFolders)
{
    Make();
    EXPECT_EQ(manager->RootPath(KSA_ROOT_GALLERY), u"\\Gallery");
    EXPECT_EQ(manager->DataFolder(), U16(install + "/gallery-data/"));
    // The markups folder is where the markup program saves a new markup.
    KDKPtr<KOSFileSystem> fs;
    ASSERT_TRUE(KDKSystem->GetFileSystem(&fs));
    const std::u16string saved = KSANewMarkupPath(fs.Get(), KOS_DATETIME{2011, 3, 0, 14, 9, 26, 53, 0});
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(manager->MarkupsFolder(), saved.substr(0, saved.rfind(u'/') + 1));
    EXPECT_TRUE(std::filesystem::is_directory(U8(manager->MarkupsFolder())));
    EXPECT_TRUE(manager->IsBuiltInFolder(u"\\Vote"));
    EXPECT_TRUE(manager->IsProtectedPath(u"\\Vote\\Results"));
    EXPECT_FALSE(manager->IsProtectedPath(u"\\Gallery\\Results"));
    EXPECT_FALSE(manager->CanModifyFolder(u"\\Gallery"));
    EXPECT_FALSE(manager->CanModifyFolder(u"\\Markups\\Old"));
    EXPECT_TRUE(manager->CanModifyFolder(u"\\Gallery\\Animals"));
    EXPECT_EQ(views.tree, (KSAStringSet{u"\\Gallery", u"\\Vote", u"\\Imports", u"\\Markups"}));
    // Root folders are never written.
    EXPECT_TRUE(std::filesystem::is_empty(install + "/gallery-data"));
}

TEST_F(ManagerTest, RenamingAFolderMovesEverythingBelowIt)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\Cats\\Kittens");
    AddPicture(*manager, u"Tom", u"\\Gallery\\Cats\\Kittens");
    manager->SelectFolder(u"\\Gallery\\Cats");
    manager->RenameFolder(u"  Dogs\\ ");
    EXPECT_EQ(manager->CurrentFolder(), u"\\Gallery\\Dogs");
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery\\Dogs"));
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery\\Dogs\\Kittens"));
    EXPECT_FALSE(manager->FolderExists(u"\\Gallery\\Cats"));
    EXPECT_FALSE(manager->FolderExists(u"\\Gallery\\Cats\\Kittens"));
    EXPECT_EQ(Names(manager->QueryItems(u"\\Gallery\\Dogs\\Kittens", false, false, false)),
              (std::vector<std::u16string>{u"Tom"}));
    EXPECT_EQ(views.treeSelection, u"\\Gallery\\Dogs");
    EXPECT_EQ(views.tree.count(u"\\Gallery\\Cats"), 0u);
    EXPECT_EQ(views.tree.count(u"\\Gallery\\Dogs\\Kittens"), 1u);
    // The descriptions on disk say so too.
    EXPECT_TRUE(std::filesystem::exists(Data("dogs-folder.xml")));
    EXPECT_FALSE(std::filesystem::exists(Data("cats-folder.xml")));
    EXPECT_NE(ReadText(Data("tom.xml")).find("[GALLERY]\\Dogs\\Kittens"), std::string::npos);
}

TEST_F(ManagerTest, RenameRefusals)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\Cats");
    manager->EnsureFolder(u"\\Gallery\\Dogs");
    manager->SelectFolder(u"\\Gallery\\Cats");
    manager->RenameFolder(u"Dogs");
    manager->RenameFolder(u"   ");
    EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_DUPLICATE_FOLDER", u"STR_INVALID_FOLDER_NAME"}));
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery\\Cats"));
    EXPECT_EQ(manager->CurrentFolder(), u"\\Gallery\\Cats");

    manager->RenameFolder(std::u16string(200, u'x'));
    EXPECT_EQ(manager->CurrentFolder(), u"\\Gallery\\" + std::u16string(128, u'x'));
    // A cut that would split a surrogate pair is made before it.
    manager->RenameFolder(std::u16string(127, u'y') + u"\xD83D\xDE00z");
    EXPECT_EQ(manager->CurrentFolder(), u"\\Gallery\\" + std::u16string(127, u'y'));
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery\\" + std::u16string(127, u'y')));
}

TEST_F(ManagerTest, QueriesFollowFolderPaths)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\A\\B");
    manager->EnsureFolder(u"\\Gallery2");
    AddPicture(*manager, u"In B", u"\\Gallery\\A\\B");
    AddPicture(*manager, u"In Gallery2", u"\\Gallery2", std::string(KAVRA_GALLERY_TESTS) + "/fixtures/dog.png");
    EXPECT_EQ(Names(manager->QueryItems(u"\\Gallery", false, false, false)), (std::vector<std::u16string>{u"In B"}));
    EXPECT_EQ(Names(manager->QueryItems(u"\\Gallery\\A", true, true, false)),
              (std::vector<std::u16string>{u"\\Gallery\\A", u"\\Gallery\\A\\B", u"In B"}));
    const auto withParents = Names(manager->QueryItems(u"\\Gallery\\A", true, true, true));
    EXPECT_NE(std::find(withParents.begin(), withParents.end(), u"\\Gallery"), withParents.end());
    EXPECT_NE(std::find(withParents.begin(), withParents.end(), u"\\Gallery\\A\\B"), withParents.end());
    EXPECT_EQ(std::find(withParents.begin(), withParents.end(), u"\\Gallery2"), withParents.end());
    // Items are kept in key order (lower-case name, then signature).
    std::vector<std::u16string> keys;
    for (const auto& item : manager->Items()) keys.push_back(item->GetKey());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST_F(ManagerTest, UniqueNamesCountFromOne)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\P");
    manager->SelectFolder(u"\\Gallery");
    EXPECT_EQ(manager->MakeUniqueName(u"Picture"), u"Picture");
    AddPicture(*manager, u"Picture", u"\\Gallery\\P");
    AddPicture(*manager, u"Picture (1)", u"\\Gallery", std::string(KAVRA_GALLERY_TESTS) + "/fixtures/dog.png");
    EXPECT_EQ(manager->MakeUniqueName(u"Picture"), u"Picture (2)");
}

TEST_F(ManagerTest, EqualSignatureReplacesTheOldItem)
{
    Make();
    KDKPtr<KSAGalleryItem> old = AddPicture(*manager, u"Cat", u"\\Gallery\\A");
    old->SetKeywords({u"pet"});
    ASSERT_TRUE(old->Save());
    // The same content arriving from elsewhere (as an import brings it): a description with the
    // same signature and its files in another folder.
    std::filesystem::create_directories(Path("incoming"));
    std::filesystem::copy_file(Data("cat.ink"), Path("incoming/kitty.ink"));
    std::filesystem::copy_file(Data("cat.png"), Path("incoming/kitty.png"));
    KDKPtr<KOSXMLDocument> document;
    ASSERT_TRUE(KDKXMLFromString(U16("<GALLERY VERSION=\"3,00,0,0\"><IMAGE SIGNATURE=\"" +
                                     U8(KSASignatureToHex(old->GetSignature())) +
                                     "\" NAME=\"Kitty\" FILE_NAME=\"kitty.ink\" PREVIEW_FILE_NAME=\"kitty.png\">"
                                     "<FOLDERS><FOLDER><![CDATA[[GALLERY]\\B]]></FOLDER></FOLDERS></IMAGE></GALLERY>")
                                     .c_str(),
                                 &document));
    KDKPtr<KOSXMLElement> root;
    ASSERT_TRUE(document->GetDocumentElement(&root));
    KDKPtr<KSAGalleryItem> again;
    ASSERT_TRUE(KSAGalleryItem::ReadFromElement(manager.get(), &again, KDKXMLChildElementList(root.Get())[0].Get(),
                                                u"kitty.xml", U16(Path("incoming/")), {}));
    ASSERT_TRUE(manager->AddItem(again.Get(), true));
    EXPECT_EQ(manager->FindSignature(again->GetSignature()), again.Get());
    // The old item was made here, not read from a description: the new one keeps its own name.
    EXPECT_EQ(again->GetDisplayName(), u"Kitty");
    EXPECT_EQ(again->GetFolders(), (KSAStringSet{u"\\Gallery\\A", u"\\Gallery\\B"}));
    EXPECT_EQ(again->GetKeywords(), (KSAStringSet{u"pet"}));
    EXPECT_EQ(std::count_if(manager->Items().begin(), manager->Items().end(),
                            [&](const auto& i) { return i.Get() == old.Get(); }),
              0);
    // The new item's files moved into the data folder under its name; the old item's went.
    EXPECT_EQ(again->GetDataFolder(), manager->DataFolder());
    for (const char* file : {"cat.xml", "cat.png", "cat.ink"}) EXPECT_FALSE(std::filesystem::exists(Data(file))) << file;
    for (const char* file : {"kitty.xml", "kitty.png", "kitty.ink"}) EXPECT_TRUE(std::filesystem::exists(Data(file))) << file;
    EXPECT_FALSE(std::filesystem::exists(Path("incoming/kitty.ink")));
    EXPECT_NE(ReadText(Data("kitty.xml")).find("[GALLERY]\\A"), std::string::npos);
}

TEST_F(ManagerTest, DeletingAFolderKeepsItemsFiledElsewhere)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\A\\B");
    KDKPtr<KSAGalleryItem> only = AddPicture(*manager, u"Only", u"\\Gallery\\A\\B");
    KDKPtr<KSAGalleryItem> both = AddPicture(*manager, u"Both", u"\\Gallery\\A");
    both->CopyFolder({}, u"\\Vote");
    manager->DeleteFolder(u"\\Gallery\\A");
    EXPECT_FALSE(manager->FolderExists(u"\\Gallery\\A"));
    EXPECT_FALSE(manager->FolderExists(u"\\Gallery\\A\\B"));
    EXPECT_EQ(both->GetFolders(), (KSAStringSet{u"\\Vote"}));
    EXPECT_FALSE(std::filesystem::exists(Data("only.ink")));
    EXPECT_TRUE(std::filesystem::exists(Data("both.ink")));
    EXPECT_FALSE(std::filesystem::exists(Data("a-folder.xml")));
    EXPECT_EQ(views.treeSelection, u"\\Gallery");
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery"));
}

TEST_F(ManagerTest, CommandPredicates)
{
    Make();
    KDKPtr<KSAGalleryItem> cat = AddPicture(*manager, u"Cat", u"\\Vote");
    manager->SelectFolder(u"\\Vote");
    views.selection = {cat};
    EXPECT_FALSE(manager->CanDeleteSelection()); // under a protected folder
    manager->SelectFolder(u"\\Markups");
    EXPECT_TRUE(manager->CanDeleteSelection()); // the Markups folder itself
    EXPECT_TRUE(manager->AnythingSelected());
    EXPECT_TRUE(manager->CanEditProperties());
    EXPECT_FALSE(manager->PagesOnly());
    EXPECT_TRUE(manager->FoldersInCommon());
    views.selection.push_back(KDKPtr<KSAGalleryItem>(manager->FindFolder(u"\\Gallery")));
    EXPECT_FALSE(manager->CanEditProperties());
    EXPECT_FALSE(manager->CanDeleteSelection());
    views.selection = {};
    EXPECT_TRUE(manager->NothingSelected());
    EXPECT_FALSE(manager->AnythingSelected());
}

} // namespace
