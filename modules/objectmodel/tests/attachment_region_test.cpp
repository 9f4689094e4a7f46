// Attachments (private read-only copies of files and folders) and region areas.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "KOMAttachmentObjectImpl.h"
#include "KOMRegionAreaImpl.h"
#include "MediaTest.h"
#include "kom/KOMAttachmentObject.h"
#include "kom/KOMRegionArea.h"

namespace fs = std::filesystem;

namespace {

std::string Narrow(KOSString* s)
{
    std::string out;
    if (s != nullptr) kpl::Utf16ToUtf8(s->GetBuffer(), out);
    return out;
}

class AttachmentTest : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        char pattern[] = "/tmp/kom-attach-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        source = pattern;
        std::ofstream(source / "notes.txt") << "hello";
    }
    void TearDown() override
    {
        fs::remove_all(source);
        FileTest::TearDown();
    }
    KDKPtr<KOMAttachmentObject> Attach(const fs::path& path, bool directory, uint32_t options = 0)
    {
        KDKPtr<KOMAttachmentObject> attachment;
        const std::u16string wide = kpl::Utf8ToUtf16Lossy(path.string());
        factory->CreateAttachment(wide.c_str(), directory, options, &attachment);
        return attachment;
    }
    static std::string FilePath(KOMAttachmentObject* a)
    {
        KDKPtr<KOSString> path;
        return a->GetFilePath(&path) ? Narrow(path.Get()) : std::string();
    }
    static fs::path FolderOf(KOMAttachmentObject* a)
    {
        std::string out;
        kpl::Utf16ToUtf8(static_cast<KOMAttachmentObjectImpl*>(a)->GetFolderPath(), out);
        return out;
    }
    static bool Writable(const fs::path& p)
    {
        return (fs::status(p).permissions() & fs::perms::owner_write) != fs::perms::none;
    }

    fs::path source;
};

TEST_F(AttachmentTest, AFileIsCopiedReadOnlyIntoAFolderOfItsOwnThatGoesWithTheLastReference)
{
    KDKPtr<KOMAttachmentObject> first = Attach(source / "notes.txt", false);
    KDKPtr<KOMAttachmentObject> second = Attach(source / "notes.txt", false);
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    const fs::path a = FilePath(first.Get()), b = FilePath(second.Get());
    EXPECT_EQ(a.filename(), "notes.txt");
    EXPECT_NE(a.parent_path(), b.parent_path());
    EXPECT_EQ(a.parent_path().parent_path(), fs::path(ProcessTempFolder(u"attachments")));
    EXPECT_EQ(a.parent_path().filename().string().rfind("attachment_", 0), 0u);
    EXPECT_FALSE(Writable(a)) << "the copy is read-only";
    EXPECT_TRUE(Writable(source / "notes.txt")) << "the source is untouched";
    EXPECT_FALSE(first->IsDirectory());
    EXPECT_FALSE(first->GetFlag());
    KDKPtr<KOSString> path;
    ASSERT_TRUE(first->GetPath(&path));
    EXPECT_EQ(fs::path(Narrow(path.Get())), a);
    EXPECT_NE(first->Compare(second.Get()), 0);
    EXPECT_EQ(-first->Compare(second.Get()), second->Compare(first.Get()));
    EXPECT_EQ(*first->GetTypeId(), IID_KOMAttachmentObject);

    // Clones share the object; the folder goes only with the last reference.
    KDKPtr<KOSObject> clone;
    ASSERT_TRUE(first->Clone(&clone));
    EXPECT_EQ(clone.Get(), static_cast<KOSObject*>(first.Get()));
    EXPECT_EQ(first->Compare(clone.Get()), 0);
    first.Release();
    EXPECT_TRUE(fs::exists(a));
    clone.Release();
    EXPECT_FALSE(fs::exists(a.parent_path()));
    EXPECT_TRUE(fs::exists(source / "notes.txt"));
}

TEST_F(AttachmentTest, AFolderIsCopiedTreeByTreeWithEveryFileReadOnly)
{
    fs::create_directories(source / "tree" / "inner");
    std::ofstream(source / "tree" / "top.txt") << "1";
    std::ofstream(source / "tree" / "inner" / "deep.txt") << "2";
    KDKPtr<KOMAttachmentObject> folder = Attach(source / "tree", true);
    ASSERT_TRUE(folder.IsValid());
    EXPECT_TRUE(folder->IsDirectory());
    KDKPtr<KOSString> none;
    EXPECT_FALSE(folder->GetFilePath(&none));
    EXPECT_FALSE(none.IsValid());
    const fs::path copy = FolderOf(folder.Get());
    EXPECT_TRUE(folder->GetFlag());
    KDKPtr<KOSString> path;
    ASSERT_TRUE(folder->GetPath(&path));
    EXPECT_EQ(fs::path(Narrow(path.Get())), copy);
    ASSERT_TRUE(fs::exists(copy / "inner" / "deep.txt"));
    EXPECT_FALSE(Writable(copy / "top.txt"));
    EXPECT_FALSE(Writable(copy / "inner" / "deep.txt"));
    EXPECT_TRUE(fs::exists(source / "tree" / "top.txt"));
}

TEST_F(AttachmentTest, AMovedFolderKeepsItsLinksWithoutTouchingWhatTheyPointTo)
{
    fs::create_directories(source / "tree");
    std::ofstream(source / "outside.txt") << "not ours";
    fs::create_symlink(source / "outside.txt", source / "tree" / "link.txt");
    std::ofstream(source / "tree" / "own.txt") << "ours";
    KDKPtr<KOMAttachmentObject> moved = Attach(source / "tree", true, KOM_ATTACHMENT_MOVE);
    ASSERT_TRUE(moved.IsValid());
    EXPECT_FALSE(fs::exists(source / "tree"));
    const fs::path copy = FolderOf(moved.Get());
    EXPECT_FALSE(Writable(copy / "own.txt"));
    EXPECT_TRUE(Writable(source / "outside.txt")) << "a link is not followed out of the attachment folder";
    moved.Release();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(source / "outside.txt")) << "removing the folder removes the link, not its target";
}

TEST_F(AttachmentTest, AMovedFileLeavesItsPlaceAndAMissingSourceGivesNothing)
{
    KDKPtr<KOMAttachmentObject> moved = Attach(source / "notes.txt", false, KOM_ATTACHMENT_MOVE);
    ASSERT_TRUE(moved.IsValid());
    EXPECT_FALSE(fs::exists(source / "notes.txt"));
    EXPECT_TRUE(fs::exists(FilePath(moved.Get())));
    EXPECT_FALSE(Attach(source / "missing.txt", false).IsValid());
    EXPECT_FALSE(Attach(source / "missing", true).IsValid());
}

// Region areas.

class RegionAreaTest : public MediaTest {
protected:
    KDKPtr<KOMRegionArea> Area(uint32_t flags, const char16_t* name = u"name", const char16_t* value = u"value",
                               float size = 10)
    {
        KDKPtr<KOSShape> shape;
        EXPECT_TRUE(KDKGeometryFactory->CreateRectShape(0, 0, size, size, nullptr, &shape));
        KDKPtr<KOMRegionArea> area;
        EXPECT_TRUE(factory->CreateRegionArea(shape.Get(), name, value, flags, &area));
        return area;
    }
};

TEST_F(RegionAreaTest, FlagsAreNormalized)
{
    const struct {
        uint32_t given, want;
    } cases[] = {
        {0, 0},
        {0x1, 0x21110001},
        {0x02220000, 0x22220000},
        {0x00200000, 0x21110000}, // one anchor bit alone gives the other pair
        {0x10000000, 0x31110000},
        {0x4000F0F0, 0x21110000}, // other bits are dropped
        {0xFFFFFFFF, 0x32220001},
    };
    for (const auto& c : cases) EXPECT_EQ(Area(c.given)->GetFlags(), c.want) << std::hex << c.given;
}

TEST_F(RegionAreaTest, EffectsPerActionReplaceEachOtherAndGoCorrectIsRefusedAndLogged)
{
    KDKPtr<KOMRegionArea> area = Area(1);
    KDKPtr<KOSList> actions;
    ASSERT_TRUE(area->GetActions(&actions));
    EXPECT_EQ(actions->GetCount(), 0u);

    area->SetEffectsForAction(KOM_AREA_ACTION_DROP, KOM_AREA_EFFECT_MARK_CORRECT, KOM_AREA_EFFECT_GO_HOME);
    area->SetEffectsForAction(KOM_AREA_ACTION_DROP, KOM_AREA_EFFECT_MARK_INCORRECT, KOM_AREA_EFFECT_NONE);
    area->SetEffectsForAction(KOM_AREA_ACTION_SHOW_ANSWERS, KOM_AREA_EFFECT_GO_CORRECT, KOM_AREA_EFFECT_NONE);
    area->SetEffectsForAction(KOM_AREA_ACTION_DROP, KOM_AREA_EFFECT_GO_CORRECT, KOM_AREA_EFFECT_GO_HOME);
    uint32_t accept = 99, reject = 99;
    ASSERT_TRUE(area->GetEffectsForAction(KOM_AREA_ACTION_DROP, &accept, &reject));
    EXPECT_EQ(accept, static_cast<uint32_t>(KOM_AREA_EFFECT_MARK_INCORRECT));
    EXPECT_EQ(reject, static_cast<uint32_t>(KOM_AREA_EFFECT_NONE));
    accept = reject = 99;
    EXPECT_FALSE(area->GetEffectsForAction(KOM_AREA_ACTION_SHOW_ANSWERS, &accept, &reject));
    EXPECT_EQ(accept, 99u);
    EXPECT_TRUE(area->GetEffectsForAction(KOM_AREA_ACTION_DROP, nullptr, nullptr));
    ASSERT_TRUE(area->GetActions(&actions));
    ASSERT_EQ(actions->GetCount(), 1u);

    ASSERT_EQ(log->entries.size(), 2u);
    for (const LogEntry& e : log->entries) {
        EXPECT_EQ(e.text, "KOMRegionAreaImpl::SetEffectsForAction -->dwAccept can't be GO_CORRECT");
        EXPECT_EQ(e.function, "KOMRegionAreaImpl::SetEffectsForAction");
        EXPECT_EQ(e.level, KOS_LOG_FAILURE);
        EXPECT_EQ(e.object, static_cast<const void*>(area.Get()));
    }
}

TEST_F(RegionAreaTest, ClonesTakeANewIdAndCompareEqualToTheirSource)
{
    KDKPtr<KOMRegionArea> a = Area(0x1, u"Paris", u"France"), b = Area(0x1, u"Paris", u"France");
    EXPECT_EQ(b->GetId(), a->GetId() + 1);
    a->SetEffectsForAction(KOM_AREA_ACTION_DROP, KOM_AREA_EFFECT_MARK_CORRECT, KOM_AREA_EFFECT_GO_HOME);

    KDKPtr<KOSObject> copy;
    ASSERT_TRUE(a->Clone(&copy));
    KDKPtr<KOMRegionArea> clone;
    ASSERT_TRUE(copy->QueryInterface(&IID_KOMRegionArea, reinterpret_cast<void**>(&clone)));
    EXPECT_NE(clone->GetId(), a->GetId());
    EXPECT_EQ(a->Compare(clone.Get()), 0);
    EXPECT_EQ(clone->GetFlags(), 0x21110001u);
    KDKPtr<KOSString> name, value;
    ASSERT_TRUE(clone->GetName(&name) && clone->GetValue(&value));
    EXPECT_EQ(Narrow(name.Get()), "Paris");
    EXPECT_EQ(Narrow(value.Get()), "France");

    // Areas differing in one thing each are ordered, both ways.
    EXPECT_NE(a->Compare(b.Get()), 0) << "the action tables differ";
    const KDKPtr<KOMRegionArea> others[] = {Area(0x2000000, u"Paris", u"France"), Area(1, u"Rome", u"France"),
                                            Area(1, u"Paris", u"Italy"), Area(1, u"Paris", u"France", 20)};
    for (const auto& other : others) {
        EXPECT_NE(b->Compare(other.Get()), 0);
        EXPECT_EQ(b->Compare(other.Get()) > 0, other->Compare(b.Get()) < 0);
    }
    EXPECT_NE(a->Compare(Rect().Get()), 0);
    EXPECT_EQ(*a->GetTypeId(), IID_KOMRegionArea);
}

TEST_F(RegionAreaTest, TheShapeIsCopiedInAndOut)
{
    KDKPtr<KOSShape> shape;
    ASSERT_TRUE(KDKGeometryFactory->CreateRectShape(1, 2, 30, 40, nullptr, &shape));
    KDKPtr<KOMRegionArea> area;
    ASSERT_TRUE(factory->CreateRegionArea(shape.Get(), nullptr, nullptr, 0, &area));
    KDKPtr<KOSShape> out;
    ASSERT_TRUE(area->GetShape(&out));
    EXPECT_NE(out.Get(), shape.Get());
    KOSRECT bounds{};
    out->GetBounds(&bounds);
    EXPECT_EQ(bounds.left, 1);
    EXPECT_EQ(bounds.bottom, 40);
    EXPECT_FALSE(factory->CreateRegionArea(nullptr, u"n", u"v", 0, &area));
    EXPECT_FALSE(area.IsValid());
}

} // namespace
