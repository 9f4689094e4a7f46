#include <cstring>

#include "GalleryTest.h"
#include "KOSRefCounted.h"
#include "UnusedMultimediaOperations.h"
#include "kms/KMSMultimedia.h"
#include "KSAGallerySupport.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObject.h"
#include "kom/KOMTypes.h"

namespace {

using SupportTest = GalleryTest;

TEST(GalleryPaths, NameFunctions)
{
    struct Case {
        const char16_t* path;
        const char16_t* title;
        const char16_t* extension;
        const char16_t* folder;
    };
    const Case cases[] = {
        {u"/a/b/cat.png", u"cat", u"png", u"/a/b/"},
        {u"/a/b/cat.tar.gz", u"cat.tar", u"gz", u"/a/b/"},
        {u"/a/b/noext", u"", u"", u"/a/b/"},        // no '.' after the last separator
        {u"/a.d/noext", u"", u"d/noext", u"/a.d/"}, // a '.' before it does not count
        {u"/a/b/", u"b", u"", u"/a/b/"},            // ends with a separator: the folder's name
        {u"/a/b/name.", u"name", u"", u"/a/b/"},
        {u"cat.png", u"", u"png", u""}, // no separator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.path));
        EXPECT_EQ(GetFileTitle(c.path), c.title);
        EXPECT_EQ(GetExtensionOf(c.path), c.extension);
        EXPECT_EQ(GetFolderPart(c.path), c.folder);
    }
    EXPECT_EQ(GetParentPath(u"\\Gallery\\Animals\\Cats"), u"\\Gallery\\Animals");
    EXPECT_EQ(GetLastComponent(u"\\Gallery\\Animals\\Cats"), u"Cats");
    EXPECT_EQ(GetParentPath(u"Gallery"), u"");
    EXPECT_EQ(GetLastComponent(u"Gallery"), u"");
    EXPECT_TRUE(KSAPathLiesIn(u"\\Gallery\\A", u"\\Gallery"));
    EXPECT_TRUE(KSAPathLiesIn(u"\\Gallery", u"\\Gallery"));
    EXPECT_FALSE(KSAPathLiesIn(u"\\Gallery2", u"\\Gallery"));
    EXPECT_EQ(MakeLowerCopy(u"ÄbC"), u"äbc");
}

TEST(GalleryKeywords, TextAndBack)
{
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> keywords;
    };
    const Case cases[] = {
        {u"a\nb\n", {u"a", u"b"}},        // no empty last keyword
        {u"a\n\nb", {u"", u"a", u"b"}},   // an empty line in the middle is a keyword
        {u"", {}},
        {u"\n", {u""}},
        {u"one", {u"one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.text));
        KSAStringSet keywords{u"stale"};
        TextToKeywords(c.text, &keywords);
        EXPECT_EQ(std::vector<std::u16string>(keywords.begin(), keywords.end()), c.keywords);
    }
    // Ordered by the lower-case text; keywords equal but for case both stay.
    EXPECT_EQ(KeywordsToText({u"b", u"A", u"a", u"C"}), u"A\na\nb\nC");
    EXPECT_EQ(KeywordsToText({}), u"");
}

// Item descriptions stream through the keyword cutter: every KEYWORD text keeps its first 128
// characters, whatever else the description holds passes as it is, and it does not matter how the
// bytes are split into blocks.
TEST(GalleryKeywords, KeywordsAreCutWhileTheDescriptionStreams)
{
    const std::string a130(130, 'a'), a128(128, 'a');
    std::string e2(2 * 130, '\0');
    for (size_t i = 0; i < 130; ++i) e2.replace(2 * i, 2, "\xC3\xA9"); // 130 two-byte characters
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"<K><KEYWORD>" + a130 + "</KEYWORD></K>", "<K><KEYWORD>" + a128 + "</KEYWORD></K>"},
        {"<KEYWORD>short</KEYWORD><NAME>" + a130 + "</NAME>", "<KEYWORD>short</KEYWORD><NAME>" + a130 + "</NAME>"},
        {"<KEYWORDS><KEYWORD>" + a130 + "</KEYWORD><KEYWORD>" + a130 + "</KEYWORD></KEYWORDS>",
         "<KEYWORDS><KEYWORD>" + a128 + "</KEYWORD><KEYWORD>" + a128 + "</KEYWORD></KEYWORDS>"},
        // A character reference begun before the cut is kept whole.
        {"<KEYWORD>" + std::string(127, 'a') + "&amp;" + a130 + "</KEYWORD>",
         "<KEYWORD>" + std::string(127, 'a') + "&amp;</KEYWORD>"},
        // CDATA: its brackets stay; brackets inside it are text.
        {"<KEYWORD><![CDATA[" + a130 + "]]></KEYWORD>", "<KEYWORD><![CDATA[" + a128 + "]]></KEYWORD>"},
        {"<KEYWORD><![CDATA[a]]]></KEYWORD>", "<KEYWORD><![CDATA[a]]]></KEYWORD>"},
        // A character of two bytes counts once and is never split.
        {"<KEYWORD>" + e2 + "</KEYWORD>", "<KEYWORD>" + e2.substr(0, 2 * 128) + "</KEYWORD>"},
        // Markup that only looks like a keyword, comments and attributes with '>' pass.
        {"<KEYWORDX>" + a130 + "</KEYWORDX>", "<KEYWORDX>" + a130 + "</KEYWORDX>"},
        {"<!-- <KEYWORD> -->" + a130, "<!-- <KEYWORD> -->" + a130},
        {"<KEYWORD a='>'/>" + a130, "<KEYWORD a='>'/>" + a130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 40));
        for (size_t block : {c.in.size(), size_t{1}, size_t{7}}) {
            KSAKeywordCutter cutter;
            std::string out;
            for (size_t at = 0; at < c.in.size(); at += block)
                cutter.Feed(reinterpret_cast<const uint8_t*>(c.in.data()) + at, std::min(block, c.in.size() - at), out);
            EXPECT_EQ(out, c.out) << "in blocks of " << block;
        }
    }
    // UTF-16 (little-endian, as the gallery writes descriptions) by its byte order mark.
    const auto wide = [](const std::string& text) {
        std::string bytes = "\xFF\xFE";
        for (char ch : text) bytes += {ch, '\0'};
        return bytes;
    };
    KSAKeywordCutter cutter;
    std::string out;
    const std::string in = wide("<KEYWORD>" + a130 + "</KEYWORD>");
    cutter.Feed(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out);
    EXPECT_EQ(out, wide("<KEYWORD>" + a128 + "</KEYWORD>"));
}

TEST(GalleryPictures, SizeClass)
{
    struct Case {
        uint32_t flags;
        bool bitmap;
        float width, height, expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {0x102, true, 2000, 1000, 640, 320},   // class 1 limits to 640 x 480
        {0x102, true, 660, 500, 660, 500},     // within the 30-pixel tolerance
        {0x202, true, 2048, 1536, 1024, 768},  // class 2
        {0x102, false, 2000, 1000, 2000, 1000}, // not a bitmap
        {0x101, true, 2000, 1000, 2000, 1000},  // not inserted as a limited picture
        {0x10502, true, 2000, 1000, 2000, 1000}, // keep-size bits
        {0x302, true, 2000, 1000, 2000, 1000},  // unknown class
        {0x102, true, 1000, 3000, 160, 480},
    };
    for (const Case& c : cases) {
        float w = 0, h = 0;
        KSAFitImageSize(c.flags, c.bitmap, c.width, c.height, &w, &h);
        EXPECT_EQ(w, c.expectedWidth) << std::hex << c.flags << " " << c.width;
        EXPECT_EQ(h, c.expectedHeight) << std::hex << c.flags << " " << c.height;
    }
}

// A description with a keyword of 8 MiB is read into memory with the keyword already cut.
TEST_F(SupportTest, ADescriptionIsReadWithItsKeywordsCut)
{
    WriteBytes(Path("big.xml"), "<?xml version=\"1.0\"?><GALLERY><IMAGE NAME=\"x\"><KEYWORDS><KEYWORD>" +
                                    std::string(8u << 20, 'k') + "</KEYWORD></KEYWORDS></IMAGE></GALLERY>");
    KDKPtr<KOSIO> description;
    description.Attach(KSAReadDescription(U16(Path("big.xml"))));
    ASSERT_TRUE(description.IsValid());
    uint32_t size = 0;
    ASSERT_TRUE(description->GetSize(&size));
    EXPECT_LT(size, 400u);
    std::string bytes(size, '\0');
    uint32_t done = 0;
    ASSERT_TRUE(description->Read(bytes.data(), size, 1, &done));
    EXPECT_NE(bytes.find("<KEYWORD>" + std::string(128, 'k') + "</KEYWORD>"), std::string::npos) << bytes;
    EXPECT_EQ(KSAReadDescription(U16(Path("missing.xml"))), nullptr);
}

TEST_F(SupportTest, CopyReadsOneMoreBlockAfterAFullOne)
{
    for (const auto& [size, blocks] : {std::pair{16384u, 2u}, {16383u, 1u}, {40000u, 3u}, {0u, 1u}}) {
        std::string bytes(size, '\0');
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
        WriteBytes(Path("source"), bytes);
        KDKPtr<KOSIO> source, target;
        source.Attach(KSAOpenFile(U16(Path("source")), KOS_IO_READ));
        target.Attach(KSAOpenFile(U16(Path("target")), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(source.IsValid() && target.IsValid());
        uint32_t reads = 0;
        EXPECT_TRUE(CopyStream(target.Get(), source.Get(), &reads));
        EXPECT_EQ(reads, blocks) << size;
        target->Close();
        EXPECT_EQ(ReadBytes(Path("target")), bytes) << size;
    }
    EXPECT_TRUE(CopyFileByStream(U16(Path("source")), U16(Path("copy"))));
    EXPECT_EQ(ReadBytes(Path("copy")), ReadBytes(Path("source")));
    EXPECT_FALSE(CopyFileByStream(U16(Path("missing")), U16(Path("copy2"))));
}

TEST_F(SupportTest, StreamPrimitivesRoundTripAndRefuseImpossibleCounts)
{
    {
        KDKPtr<KOSIO> out;
        out.Attach(KSAOpenFile(U16(Path("s.bin")), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(out.IsValid());
        EXPECT_TRUE(WriteU32(out.Get(), 0x01020304));
        EXPECT_TRUE(WriteString(out.Get(), u"ab"));
        EXPECT_TRUE(WriteString(out.Get(), u""));
        EXPECT_TRUE(WriteStringList(out.Get(), {u"x", u"yz"}));
        EXPECT_TRUE(WriteTerminatedString(out.Get(), u"en_us"));
    }
    const std::string bytes = ReadBytes(Path("s.bin"));
    const std::string expected("\x04\x03\x02\x01" "\x02\0\0\0" "a\0b\0" "\0\0\0\0"
                               "\x02\0\0\0" "\x01\0\0\0" "x\0" "\x02\0\0\0" "y\0z\0"
                               "\x06\0\0\0" "e\0n\0_\0u\0s\0\0\0", 50);
    EXPECT_EQ(bytes, expected);

    KDKPtr<KOSIO> in;
    in.Attach(KSAOpenFile(U16(Path("s.bin")), KOS_IO_READ));
    uint32_t value = 0;
    std::u16string text = u"old";
    KSAStringSet list;
    EXPECT_TRUE(ReadU32(in.Get(), &value));
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_TRUE(ReadString(in.Get(), &text));
    EXPECT_EQ(text, u"ab");
    EXPECT_TRUE(ReadString(in.Get(), &text));
    EXPECT_EQ(text, u"");
    EXPECT_TRUE(ReadStringList(in.Get(), &list));
    EXPECT_EQ(list, (KSAStringSet{u"x", u"yz"}));

    // Counts that the rest of the file cannot hold fail without allocating them.
    for (const std::string& hostile : {std::string("\xff\xff\xff\x7f" "ab", 6), std::string("\x03\0\0\0" "a\0b\0", 8)}) {
        WriteBytes(Path("h.bin"), hostile);
        KDKPtr<KOSIO> h;
        h.Attach(KSAOpenFile(U16(Path("h.bin")), KOS_IO_READ));
        text = u"old";
        EXPECT_FALSE(ReadString(h.Get(), &text));
        EXPECT_EQ(text, u"");
    }
    WriteBytes(Path("l.bin"), std::string("\xff\xff\xff\xff" "\0\0\0\0", 8));
    KDKPtr<KOSIO> l;
    l.Attach(KSAOpenFile(U16(Path("l.bin")), KOS_IO_READ));
    list.clear();
    EXPECT_FALSE(ReadStringList(l.Get(), &list));
    EXPECT_TRUE(list.empty());
}

TEST_F(SupportTest, LastPathIsForgottenWhenItsFolderGoes)
{
    std::filesystem::create_directories(Path("dialogs"));
    EXPECT_TRUE(SetLastPath(U16(Path("dialogs"))));
    EXPECT_EQ(GetLastPath(), U16(Path("dialogs")));
    std::filesystem::remove(Path("dialogs"));
    EXPECT_EQ(GetLastPath(), u"");
    // The value went: the folder coming back does not bring it back.
    std::filesystem::create_directories(Path("dialogs"));
    EXPECT_EQ(GetLastPath(), u"");
    EXPECT_TRUE(SetLastPath(U16(Path("dialogs"))));
    EXPECT_TRUE(SetLastPath(u""));
    EXPECT_EQ(GetLastPath(), u"");
}

TEST(GalleryTime, LocalTimeText)
{
    const KOS_DATETIME valid{2011, 3, 1, 14, 9, 26, 53, 0};
    const std::u16string text = FormatLocalTime(valid);
    EXPECT_NE(text.find(u"2011"), std::u16string::npos) << U8(text);
    EXPECT_NE(text.find(u"09:26:53"), std::u16string::npos) << U8(text);
    EXPECT_EQ(FormatLocalTime(KOS_DATETIME{2011, 2, 0, 30, 9, 0, 0, 0}), u""); // 30 February
    EXPECT_EQ(FormatLocalTime(KOS_DATETIME{2011, 13, 0, 1, 9, 0, 0, 0}), u"");
    EXPECT_EQ(FormatLocalTime(KOS_DATETIME{2011, 1, 0, 1, 25, 0, 0, 0}), u"");
}

TEST_F(SupportTest, ContentFilesLoadAndSave)
{
    // A 3 x 2 PNG made by the graphics module, loaded as a picture and saved as a notebook.
    KDKPtr<KOMObject> picture;
    const std::string png = std::string(KAVRA_GALLERY_TESTS) + "/fixtures/cat.png";
    ASSERT_TRUE(LoadContentFile(U16(png), 0, &picture));
    ASSERT_TRUE(picture.IsValid());
    EXPECT_EQ(picture->GetType(), static_cast<uint32_t>(KOM_TYPE_IMAGE));
    KOSRECT bounds{};
    picture->GetBoundingRect(&bounds);
    EXPECT_FLOAT_EQ(bounds.right - bounds.left, 48);
    EXPECT_FLOAT_EQ(bounds.bottom - bounds.top, 32);

    EXPECT_TRUE(SaveContentFile(U16(Path("copy.png")), picture.Get()));
    EXPECT_EQ(ReadBytes(Path("copy.png")).substr(1, 3), "PNG");
    EXPECT_FALSE(SaveContentFile(U16(Path("copy.xyz")), picture.Get()));
    EXPECT_FALSE(LoadContentFile(U16(Path("missing.png")), 0, &picture));
    EXPECT_FALSE(LoadContentFile(U16(Path("file.xyz")), 0, &picture));
}

} // namespace

namespace {

// A player whose clip publishes the properties the test gives it.
class VotePlayer final : public KOSRefCounted<UnusedPlayerOperations, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    uint32_t Open(KMSMultimediaClip*, const char16_t*) override { return opens ? KMS_OPEN_OK : KMS_OPEN_FAILED; }
    bool Close() override { return true; }
    bool GetProperty(const char16_t* name, KOSString** value) override
    {
        *value = nullptr;
        return std::u16string(name) == u"MM_PROPERTIES" && KDKObjectFactory->CreateString(properties.c_str(), value);
    }
    bool opens = true;
    std::u16string properties;
};

class VoteMedia final : public KOSRefCounted<UnusedFactoryOperations, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaFactory, IID_KOSInterface);
    }
    bool CreatePlayer(KMSMultimediaPlayer** out) override
    {
        player->AddRef();
        *out = player.Get();
        return true;
    }
    KDKPtr<VotePlayer> player;
};

class VoteClip final : public KOSRefCounted<UnusedClipOperations, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaClip, IID_KOSInterface);
    }
    bool Clone(KOSObject**) override { return false; }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
};

TEST(GalleryVotes, ClipPropertiesTellVoteContent)
{
    ContentTestCore::Get();
    KDKPtr<VoteMedia> media;
    media.Attach(new VoteMedia);
    media->player.Attach(new VotePlayer);
    ContentTestCore::Get().root->Set(IID_KMSMultimediaFactory, media.Get());
    KDKPtr<VoteClip> clip;
    clip.Attach(new VoteClip);
    const struct {
        const char16_t* properties;
        bool opens;
        int kind; // 0: no vote content
    } cases[] = {
        {u"<PROPERTIES><PROPERTY NAME=\"MM_VOTE_QUESTION\"/></PROPERTIES>", true, 1},
        {u"<PROPERTIES><PROPERTY NAME=\"X\"/><PROPERTY NAME=\"MM_VOTE_QUESTION_RESULT\"/></PROPERTIES>", true, 2},
        {u"<PROPERTIES><PROPERTY NAME=\"MM_VOTE_SESSION_RESULT\"/><PROPERTY NAME=\"MM_VOTE_QUESTION\"/></PROPERTIES>",
         true, 3},
        {u"<PROPERTIES><PROPERTY NAME=\"VOLUME\"/></PROPERTIES>", true, 0},
        {u"not xml <", true, 0},
        {u"<PROPERTIES><PROPERTY NAME=\"MM_VOTE_QUESTION\"/></PROPERTIES>", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.properties));
        media->player->properties = c.properties;
        media->player->opens = c.opens;
        uint32_t kind = 0;
        EXPECT_EQ(GetVoteKind(clip.Get(), &kind), c.kind != 0);
        EXPECT_EQ(static_cast<int>(kind), c.kind);
    }
    ContentTestCore::Get().root->Forget(IID_KMSMultimediaFactory);
}

} // namespace
