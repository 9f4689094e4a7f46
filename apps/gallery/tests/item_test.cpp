#include <cstring>

#include "GalleryTest.h"
#include "KSAGalleryItem.h"
#include "kdk/KDKLocaleXMLDocument.h"
#include "kdk/KDKXML.h"
#include "kdk/MD5.h"
#include "kom/KOMObject.h"
#include "kom/KOMTypes.h"

namespace {

using ItemTest = ManagerTest;

const std::string kCat = std::string(KAVRA_GALLERY_TESTS) + "/fixtures/cat.png";

KDKPtr<KOMObject> Picture(const char16_t* sourceFile = nullptr, const char16_t* name = nullptr)
{
    KDKPtr<KOMObject> picture;
    EXPECT_TRUE(LoadContentFile(U16(kCat), 0, &picture));
    for (const auto& [key, value] : {std::pair{u"SOURCE_FILE", sourceFile}, {u"NAME", name}}) {
        if (value == nullptr || !picture.IsValid()) continue;
        KDKPtr<KOSString> text;
        KDKObjectFactory->CreateString(value, &text);
        picture->SetMetaData(key, text.Get(), 7);
    }
    return picture;
}

TEST_F(ItemTest, PictureWithASourceFileIsNamedAfterItAndForgetsIt)
{
    Make();
    KDKPtr<KOMObject> picture = Picture(u"/home/teacher/Pictures/cat.png");
    KDKPtr<KSAGalleryItem> item;
    ASSERT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &item, picture.Get(), 0, u"\\Gallery\\Animals",
                                                 manager->DataFolder()));
    EXPECT_EQ(item->GetKind(), KSA_ITEM_IMAGE);
    EXPECT_EQ(item->GetDisplayName(), u"cat");
    EXPECT_EQ(item->GetXmlFileName(), u"cat.xml");
    for (const char* file : {"cat.xml", "cat.png", "cat.ink"}) EXPECT_TRUE(std::filesystem::exists(Data(file))) << file;
    // The given object keeps its metadata; the stored content does not have it.
    KDKPtr<KOSObject> value;
    EXPECT_TRUE(picture->GetMetaData(u"SOURCE_FILE", &value));
    KDKPtr<KOMObject> stored;
    ASSERT_TRUE(item->LoadContent(&stored));
    EXPECT_EQ(stored->GetType(), static_cast<uint32_t>(KOM_TYPE_IMAGE));
    value.Release();
    EXPECT_FALSE(stored->GetMetaData(u"SOURCE_FILE", &value));
    // The preview is a 50 x 50 PNG.
    const std::string png = ReadBytes(Data("cat.png"));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<uint8_t>(png[19]), 50);
    EXPECT_EQ(static_cast<uint8_t>(png[23]), 50);

    // Without metadata the default name is made unique in the current folder.
    KDKPtr<KSAGalleryItem> unnamed;
    ASSERT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &unnamed, Picture().Get(), 0, u"", manager->DataFolder()));
    EXPECT_EQ(unnamed->GetDisplayName(), u"STR_NEW_OBJECT");
}

TEST_F(ItemTest, SignatureIsTheDigestOfTheContentAndTheKind)
{
    Make();
    KDKPtr<KSAGalleryItem> item;
    ASSERT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &item, Picture(nullptr, u"Cat").Get(), 0,
                                                 u"\\Gallery", manager->DataFolder()));
    // What md5sum gives for the content file followed by the kind as a little-endian u32.
    std::string bytes = ReadBytes(Data("cat.ink"));
    bytes += std::string("\x01\0\0\0", 4);
    MD5Context context;
    uint8_t digest[16];
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    MD5Final(&context, digest);
    EXPECT_EQ(std::memcmp(item->GetSignature().bytes, digest, 16), 0);
    EXPECT_EQ(item->GetKey(), u"cat" + KSASignatureToHex(item->GetSignature()));
}

TEST_F(ItemTest, NamesOfAnotherItemGetACounter)
{
    Make();
    std::filesystem::create_directories(install + "/gallery-data");
    for (const char* file : {"cat.xml", "cat.png", "cat.ink"}) WriteBytes(Data(file), "other item");
    KDKPtr<KSAGalleryItem> item;
    ASSERT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &item, Picture(nullptr, u"Cat").Get(), 0,
                                                 u"\\Gallery", manager->DataFolder()));
    EXPECT_EQ(item->GetXmlFileName(), u"cat (2).xml");
    EXPECT_EQ(item->GetPreviewFileName(), u"cat (2).png");
    EXPECT_EQ(item->GetContentFileName(), u"cat (2).ink");
    for (const char* file : {"cat.xml", "cat.png", "cat.ink"}) EXPECT_EQ(ReadBytes(Data(file)), "other item");
    // Unsafe characters become '_', the rest lower case; a name too long for Linux is cut.
    item->SetName(u"A/b: C.d");
    EXPECT_EQ(item->GetXmlFileName(), u"a_b__c_d.xml");
    EXPECT_TRUE(std::filesystem::exists(Data("a_b__c_d.ink")));
    EXPECT_FALSE(std::filesystem::exists(Data("cat (2).ink")));
    item->SetName(std::u16string(200, u'é'));
    EXPECT_LE(U8(item->GetContentFileName()).size(), 255u);
    EXPECT_TRUE(std::filesystem::exists(Data(U8(item->GetContentFileName()))));
}

TEST_F(ItemTest, FolderDescriptionIsGolden)
{
    Make();
    KDKPtr<KSAGalleryItem> folder;
    ASSERT_TRUE(KSAGalleryItem::CreateFolderItem(manager.get(), u"\\Gallery\\Animals", &folder, false, false));
    EXPECT_EQ(folder->GetXmlFileName(), u"animals-folder.xml");
    EXPECT_EQ(folder->GetDisplayName(), u"Animals");
    ASSERT_TRUE(folder->Save());
    EXPECT_EQ(ReadBytes(Data("animals-folder.xml")),
              ReadBytes(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/animals-folder.xml"));
    // Read back, the placeholder is the gallery root again.
    KDKPtr<KSAGalleryItem> read;
    ASSERT_TRUE(KSAGalleryItem::LoadFromXmlFile(manager.get(), manager->DataFolder(), u"animals-folder.xml", &read));
    EXPECT_EQ(read->GetKind(), KSA_ITEM_FOLDER);
    EXPECT_EQ(read->GetFolders(), (KSAStringSet{u"\\Gallery\\Animals"}));
    EXPECT_TRUE(read->GetKeywords().empty());
}

TEST_F(ItemTest, DescriptionsThatAreRefused)
{
    Make();
    const std::string sig = "SIGNATURE=\"00112233445566778899aabbccddeeff\"";
    const std::string folders = "<FOLDERS><FOLDER><![CDATA[[GALLERY]\\A]]></FOLDER></FOLDERS>";
    struct Case {
        const char* what;
        std::string element;
        bool accepted;
    };
    const Case cases[] = {
        {"content item", "<IMAGE " + sig + " NAME=\"n\" FILE_NAME=\"n.ink\" PREVIEW_FILE_NAME=\"n.png\">" + folders + "</IMAGE>", true},
        {"gallery root alone", "<FOLDER><FOLDERS><FOLDER><![CDATA[[GALLERY]]]></FOLDER></FOLDERS></FOLDER>", false},
        {"no FILE_NAME", "<IMAGE " + sig + " NAME=\"n\">" + folders + "</IMAGE>", false},
        {"unknown kind", "<PICTURE " + sig + " NAME=\"n\" FILE_NAME=\"n.ink\">" + folders + "</PICTURE>", false},
        {"no folder", "<IMAGE " + sig + " NAME=\"n\" FILE_NAME=\"n.ink\"></IMAGE>", false},
        {"no name", "<IMAGE " + sig + " FILE_NAME=\"n.ink\">" + folders + "</IMAGE>", false},
        {"content outside", "<IMAGE " + sig + " NAME=\"n\" FILE_NAME=\"../n.ink\">" + folders + "</IMAGE>", false},
        {"absolute content", "<IMAGE " + sig + " NAME=\"n\" FILE_NAME=\"/etc/passwd\">" + folders + "</IMAGE>", false},
        {"preview outside", "<IMAGE " + sig + " NAME=\"n\" FILE_NAME=\"n.ink\" PREVIEW_FILE_NAME=\"..\">" + folders + "</IMAGE>", false},
        {"bad signature", "<IMAGE SIGNATURE=\"zz\" NAME=\"n\" FILE_NAME=\"n.ink\">" + folders + "</IMAGE>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KDKPtr<KOSXMLDocument> document;
        ASSERT_TRUE(KDKXMLFromString(U16("<GALLERY VERSION=\"3,00,0,0\">" + c.element + "</GALLERY>").c_str(), &document));
        KDKPtr<KOSXMLElement> root;
        ASSERT_TRUE(document->GetDocumentElement(&root));
        KDKPtr<KSAGalleryItem> item;
        EXPECT_EQ(KSAGalleryItem::ReadFromElement(manager.get(), &item, KDKXMLChildElementList(root.Get())[0].Get(),
                                                  u"n.xml", manager->DataFolder(), {}),
                  c.accepted);
        EXPECT_EQ(item.IsValid(), c.accepted);
    }
}

TEST_F(ItemTest, SubstituteRootTakesEveryPlaceholder)
{
    Make();
    KDKPtr<KOSXMLDocument> document;
    ASSERT_TRUE(KDKXMLFromString(
        u"<GALLERY VERSION=\"3,00,0,0\"><IMAGE NAME=\"n\" FILE_NAME=\"n.ink\"><FOLDERS>"
        u"<FOLDER><![CDATA[[GALLERY]\\A]]></FOLDER><FOLDER><![CDATA[[VOTE]\\B]]></FOLDER>"
        u"<FOLDER><![CDATA[[IMPORTS]]]></FOLDER><FOLDER><![CDATA[[MARKUPS]\\C]]></FOLDER></FOLDERS>"
        u"<KEYWORDS><KEYWORD><![CDATA[cat]]></KEYWORD></KEYWORDS></IMAGE></GALLERY>",
        &document));
    KDKPtr<KOSXMLElement> root;
    ASSERT_TRUE(document->GetDocumentElement(&root));
    KOSXMLElement* element = KDKXMLChildElementList(root.Get())[0].Get();
    KDKPtr<KSAGalleryItem> plain, substituted;
    ASSERT_TRUE(KSAGalleryItem::ReadFromElement(manager.get(), &plain, element, u"n.xml", manager->DataFolder(), {}));
    EXPECT_EQ(plain->GetFolders(), (KSAStringSet{u"\\Gallery\\A", u"\\Vote\\B", u"\\Imports", u"\\Markups\\C"}));
    ASSERT_TRUE(KSAGalleryItem::ReadFromElement(manager.get(), &substituted, element, u"n.xml", manager->DataFolder(),
                                                u"\\Imports\\X Pack"));
    EXPECT_EQ(substituted->GetFolders(),
              (KSAStringSet{u"\\Imports\\X Pack", u"\\Imports\\X Pack\\A", u"\\Imports\\X Pack\\B",
                            u"\\Imports\\X Pack\\C"}));
    EXPECT_EQ(plain->GetKeywords(), (KSAStringSet{u"cat"}));
    EXPECT_TRUE(plain->MatchesText(u"CA"));
    EXPECT_TRUE(plain->MatchesText(u"N"));
    EXPECT_FALSE(plain->MatchesText(u"dog"));
}

// A keyword is kept no longer than a name, whether it comes from a description file or from the
// property dialog: a megabyte keyword would otherwise be written to every description and index.
TEST_F(ItemTest, KeywordsAreCutToTheNameLimit)
{
    Make();
    const std::u16string huge(1 << 20, u'k');
    // A surrogate pair that the cut would split goes whole.
    std::u16string paired(KSA_KEYWORD_LIMIT - 1, u'p');
    paired += u"\U0001F600";
    const std::u16string text = u"<GALLERY VERSION=\"3,00,0,0\"><IMAGE NAME=\"n\" FILE_NAME=\"n.ink\"><FOLDERS>"
                                u"<FOLDER><![CDATA[[GALLERY]\\A]]></FOLDER></FOLDERS><KEYWORDS><KEYWORD><![CDATA[" +
                                huge + u"]]></KEYWORD><KEYWORD>cat</KEYWORD></KEYWORDS></IMAGE></GALLERY>";
    KDKPtr<KOSXMLDocument> document;
    ASSERT_TRUE(KDKXMLFromString(text.c_str(), &document));
    KDKPtr<KOSXMLElement> root;
    ASSERT_TRUE(document->GetDocumentElement(&root));
    KDKPtr<KSAGalleryItem> item;
    ASSERT_TRUE(KSAGalleryItem::ReadFromElement(manager.get(), &item, KDKXMLChildElementList(root.Get())[0].Get(),
                                                u"n.xml", manager->DataFolder(), {}));
    EXPECT_EQ(item->GetKeywords(), (KSAStringSet{huge.substr(0, KSA_KEYWORD_LIMIT), u"cat"}));
    item->SetKeywords({huge, paired, u"dog"});
    EXPECT_EQ(item->GetKeywords(),
              (KSAStringSet{huge.substr(0, KSA_KEYWORD_LIMIT), paired.substr(0, KSA_KEYWORD_LIMIT - 1), u"dog"}));
}

TEST_F(ItemTest, IndexRecordsAreGoldenAndRoundTrip)
{
    Make();
    KDKPtr<KSAGalleryItem> folder, picture;
    ASSERT_TRUE(KSAGalleryItem::CreateFolderItem(manager.get(), u"\\Gallery\\A", &folder, false, false));
    ASSERT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &picture, Picture(nullptr, u"Cat").Get(), 0,
                                                 u"\\Gallery\\A", manager->DataFolder()));
    {
        KDKPtr<KOSIO> out;
        out.Attach(KSAOpenFile(U16(Path("records")), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(folder->WriteIndexRecord(out.Get()));
        ASSERT_TRUE(picture->WriteIndexRecord(out.Get()));
    }
    const std::string bytes = ReadBytes(Path("records"));
    // The folder: kind 0, sixteen zero bytes, category -1, an empty name (its length alone), its
    // description, no preview or content, attributes 0, one folder and no keyword.
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto text = [&](const std::u16string& t) {
        std::string out = u32(static_cast<uint32_t>(t.size()));
        for (char16_t c : t) out += std::string{char(c & 0xFF), char(c >> 8)};
        return out;
    };
    const std::string folderRecord = u32(0) + std::string(16, '\0') + u32(0xFFFFFFFF) + text(u"") +
                                     text(u"a-folder.xml") + text(u"") + text(u"") + u32(0) + u32(1) +
                                     text(u"\\Gallery\\A") + u32(0);
    ASSERT_GE(bytes.size(), folderRecord.size());
    EXPECT_EQ(bytes.substr(0, folderRecord.size()), folderRecord);

    KDKPtr<KOSIO> in;
    in.Attach(KSAOpenFile(U16(Path("records")), KOS_IO_READ));
    KDKPtr<KSAGalleryItem> first, second, none;
    ASSERT_TRUE(KSAGalleryItem::ReadIndexRecord(manager.get(), in.Get(), &first));
    ASSERT_TRUE(KSAGalleryItem::ReadIndexRecord(manager.get(), in.Get(), &second));
    EXPECT_FALSE(KSAGalleryItem::ReadIndexRecord(manager.get(), in.Get(), &none));
    EXPECT_EQ(first->GetKey(), folder->GetKey());
    EXPECT_EQ(second->GetKey(), picture->GetKey());
    EXPECT_EQ(second->GetFolders(), picture->GetFolders());
    EXPECT_EQ(second->GetContentFileName(), u"cat.ink");
    EXPECT_EQ(second->GetDataFolder(), manager->DataFolder());

    // Cut anywhere, a record is refused.
    for (size_t cut : {size_t(3), size_t(20), folderRecord.size() - 1}) {
        WriteBytes(Path("short"), bytes.substr(0, cut));
        KDKPtr<KOSIO> s;
        s.Attach(KSAOpenFile(U16(Path("short")), KOS_IO_READ));
        KDKPtr<KSAGalleryItem> item;
        EXPECT_FALSE(KSAGalleryItem::ReadIndexRecord(manager.get(), s.Get(), &item)) << cut;
    }
}

TEST_F(ItemTest, CopyingAFolderFilesItsItemsBelowTheTarget)
{
    Make();
    manager->EnsureFolder(u"\\Gallery\\Animals\\Cats");
    KDKPtr<KSAGalleryItem> cat;
    ASSERT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &cat, Picture(nullptr, u"Cat").Get(), 0,
                                                 u"\\Gallery\\Animals\\Cats", manager->DataFolder()));
    EXPECT_TRUE(cat->CopyFolder(u"\\Gallery\\Animals", u"\\Gallery\\Zoo"));
    EXPECT_EQ(cat->GetFolders(), (KSAStringSet{u"\\Gallery\\Animals\\Cats", u"\\Gallery\\Zoo\\Animals\\Cats"}));
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery\\Zoo\\Animals"));
    EXPECT_TRUE(manager->FolderExists(u"\\Gallery\\Zoo\\Animals\\Cats"));
    // A folder copied into the folder that holds it stays as it is.
    KSAGalleryItem* animals = manager->FindFolder(u"\\Gallery\\Animals");
    ASSERT_NE(animals, nullptr);
    EXPECT_FALSE(animals->CopyFolder(u"\\Gallery\\Animals", u"\\Gallery"));
    EXPECT_EQ(animals->GetFolders(), (KSAStringSet{u"\\Gallery\\Animals"}));
    // Without a source the item is filed in the target too.
    EXPECT_TRUE(cat->CopyFolder({}, u"\\Vote"));
    EXPECT_EQ(cat->GetFolders().count(u"\\Vote"), 1u);
    cat->RenameFolder(u"\\Gallery\\Zoo", u"\\Gallery\\Park");
    EXPECT_EQ(cat->GetFolders(), (KSAStringSet{u"\\Gallery\\Animals\\Cats", u"\\Gallery\\Park\\Animals\\Cats", u"\\Vote"}));
    cat->RemoveFolder(u"\\Gallery");
    EXPECT_EQ(cat->GetFolders(), (KSAStringSet{u"\\Vote"}));
}

TEST_F(ItemTest, ExportWritesNumberedEntries)
{
    Make();
    KDKPtr<KSAGalleryItem> cat;
    ASSERT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &cat, Picture(nullptr, u"Cat").Get(), 0,
                                                 u"\\Gallery\\Animals", manager->DataFolder()));
    KDKPtr<KOSZipFileIO> zip;
    ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
    ASSERT_TRUE(zip->Open(U16(Path("out.kcf")).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
    ASSERT_TRUE(cat->ExportToArchive(zip.Get(), 3, u"\\Gallery\\Animals"));
    ASSERT_TRUE(zip->Close());
    EXPECT_EQ(cat->GetContentFileName(), u"cat.ink"); // restored after the export
    KDKPtr<KOSZipFileIO> read;
    ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&read));
    ASSERT_TRUE(read->Open(U16(Path("out.kcf")).c_str(), KOS_IO_READ));
    KDKPtr<KOSArray> names;
    ASSERT_TRUE(read->GetEntryNames(&names));
    std::vector<std::u16string> entries;
    for (uint32_t i = 0; i < names->GetCount(); ++i) {
        KOSInterface* name = nullptr;
        ASSERT_TRUE(names->GetAt(i, &name));
        KDKPtr<KOSString> text;
        name->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text));
        entries.emplace_back(text->GetBuffer());
    }
    EXPECT_EQ(entries, (std::vector<std::u16string>{u"3.xml", u"3.png", u"3.ink"}));
}

} // namespace
