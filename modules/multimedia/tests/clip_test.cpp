// Media clips: from package members and files, content names, the clip store and its versions,
// preparing with progress, writing out.
#include <algorithm>
#include <atomic>
#include <random>

#include "KMSMultimediaClipImpl.h"
#include "KMSMultimediaPlayerImpl.h"
#include "MediaKitTest.h"
#include "UnusedMultimediaOperations.h"
#include "kos/KOSFileSystem.h"
#include "kpl/guid.h"

using namespace mediakit_test;

namespace {

// Opens every clip; the proxy asks it for nothing else while a preview of a sound is made.
class OpeningPlayer final : public CountedTestPlayer {
public:
    uint32_t Open(KMSMultimediaClip*, const char16_t*) override { return KMS_OPEN_OK; }
    bool Close() override { return true; }
};

// Collects the conversion-progress values handed to it.
GUID NewId()
{
    static std::random_device random;
    GUID id{};
    auto* bytes = reinterpret_cast<uint8_t*>(&id);
    for (size_t i = 0; i < sizeof id; ++i) bytes[i] = static_cast<uint8_t>(random());
    return id;
}

std::string StoreFolder() { return mediaKitCore.install->Install() + "/var/mediakit/clips"; }

} // namespace

class ClipTest : public MediaKitTest {
protected:
    KDKPtr<KMSMultimediaClip> FromPackage(const std::string& package, const char16_t* entry, const char16_t* extension)
    {
        KDKPtr<KMSMultimediaClip> clip;
        factory->CreateClip(U16(package).c_str(), entry, extension, false, &clip);
        return clip;
    }
    static KMSMultimediaClipImpl* Impl(KMSMultimediaClip* clip) { return static_cast<KMSMultimediaClipImpl*>(clip); }
};

TEST_F(ClipTest, ContentNamesCoverFourMebibytesThenPathAndSize)
{
    const std::string exact = File("exact.bin"), larger = File("larger.bin"), copy = File("copy.bin");
    std::string bytes(4194304, 'x');
    std::ofstream(exact, std::ios::binary) << bytes;
    std::ofstream(copy, std::ios::binary) << bytes;
    std::ofstream(larger, std::ios::binary) << bytes + "y";
    const std::u16string exactName = KMSMultimediaClipImpl::MakeContentName(U16(exact));
    EXPECT_EQ(exactName.size(), 32u);
    // Content alone: another file of the same bytes has the same name.
    EXPECT_EQ(KMSMultimediaClipImpl::MakeContentName(U16(copy)), exactName);
    // One byte more: the path and size join in, so equal bytes elsewhere differ.
    std::ofstream(copy, std::ios::binary) << bytes + "y";
    EXPECT_NE(KMSMultimediaClipImpl::MakeContentName(U16(larger)), KMSMultimediaClipImpl::MakeContentName(U16(copy)));
    // An unreadable file is named from its path: MD5("/no" as UTF-16LE and four zero bytes).
    EXPECT_EQ(KMSMultimediaClipImpl::MakeContentName(u"/no/such"), KMSMultimediaClipImpl::MakeContentName(u"/no/such"));
    EXPECT_NE(KMSMultimediaClipImpl::MakeContentName(u"/no/such"), KMSMultimediaClipImpl::MakeContentName(u"/no/other"));
    // RFC 1321's digest of an empty file.
    const std::string empty = File("empty.bin");
    std::ofstream(empty, std::ios::binary).flush();
    EXPECT_EQ(kpl::ToUtf8(KMSMultimediaClipImpl::MakeContentName(U16(empty)).c_str()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(ClipTest, EqualContentFromTwoPackagesComparesEqualAndIsReadyAtOnce)
{
    const std::string sound = File("a.mp3");
    ASSERT_TRUE(MakeSine(sound, 440, 0.2));
    const std::string one = File("one.zip"), two = File("two.zip");
    ASSERT_TRUE(WriteZip(one, {{u"clips/a.mp3", ReadFile(sound)}}));
    ASSERT_TRUE(WriteZip(two, {{u"media/b.mp3", ReadFile(sound)}, {u"media/c.mp3", "other"}}));
    KDKPtr<KMSMultimediaClip> a = FromPackage(one, u"clips/a.mp3", u"mp3");
    KDKPtr<KMSMultimediaClip> b = FromPackage(two, u"media/b.mp3", u"mp3");
    KDKPtr<KMSMultimediaClip> c = FromPackage(two, u"media/c.mp3", u"mp3");
    ASSERT_TRUE(a.IsValid() && b.IsValid() && c.IsValid());
    EXPECT_EQ(a->Compare(b.Get()), 0);
    EXPECT_NE(a->Compare(c.Get()), 0);
    EXPECT_EQ(a->Compare(c.Get()), -c->Compare(a.Get()));
    EXPECT_EQ(a->GetKind(), static_cast<int32_t>(KMS_MEDIA_SOUND));
    EXPECT_TRUE(a->IsReady());
    EXPECT_TRUE(a->Prepare(nullptr));
    // The content comes back byte for byte; FILENAME gives the extracted file's path.
    KDKPtr<KOSIO> out;
    ASSERT_TRUE(KDKIOFactory->CreateMemoryIO(&out) && out->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE));
    ASSERT_TRUE(a->WriteTo(out.Get(), nullptr));
    uint32_t size = 0;
    out->GetSize(&size);
    EXPECT_EQ(size, std::filesystem::file_size(sound));
    KDKPtr<KOSIO> name;
    ASSERT_TRUE(KDKIOFactory->CreateMemoryIO(&name) && name->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE));
    ASSERT_TRUE(a->WriteTo(name.Get(), u"FILENAME"));
    const std::u16string path = Impl(a.Get())->GetContentPath();
    name->GetSize(&size);
    EXPECT_EQ(size, (path.size() + 1) * 2);
    EXPECT_TRUE(std::filesystem::exists(kpl::ToUtf8(path.c_str())));
    // The extracted file goes with the clip.
    a.Release();
    EXPECT_FALSE(std::filesystem::exists(kpl::ToUtf8(path.c_str())));
    // An extension that is not a supported type never names the cache file.
    KDKPtr<KMSMultimediaClip> odd = FromPackage(one, u"clips/a.mp3", u"x/../../../escaped");
    ASSERT_TRUE(odd.IsValid());
    const std::string oddPath = kpl::ToUtf8(Impl(odd.Get())->GetContentPath());
    EXPECT_EQ(std::filesystem::path(oddPath).extension(), ".dat");
    EXPECT_EQ(std::filesystem::path(oddPath).parent_path(), std::filesystem::path(kpl::ToUtf8(path)).parent_path());
    EXPECT_EQ(ReadFile(oddPath), ReadFile(sound));
    // A member that is not there gives no clip; another kind of object orders by type id.
    EXPECT_FALSE(FromPackage(one, u"clips/missing.mp3", u"mp3").IsValid());
    KDKPtr<KMSAudioClip> sys;
    ASSERT_TRUE(system->CreateSystemAudioClip(u"SND_SYSTEM_ERROR", &sys));
    EXPECT_EQ(b->Compare(sys.Get()), -sys->Compare(b.Get()));
}

TEST_F(ClipTest, AStoredClipIsNamedByIdAndVersionAndStoredOnce)
{
    const std::string video = File("v.mpeg");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=0.2:size=64x48:rate=25"}, video));
    const std::string package = File("v.zip");
    ASSERT_TRUE(WriteZip(package, {{u"v.mpeg", ReadFile(video)}}));
    KDKPtr<KMSMultimediaClip> clip = FromPackage(package, u"v.mpeg", u"mpeg");
    ASSERT_TRUE(clip.IsValid());
    EXPECT_EQ(clip->GetKind(), static_cast<int32_t>(KMS_MEDIA_VIDEO));
    const GUID id = NewId();
    GUID read{};
    EXPECT_FALSE(manager->GetClipId(clip.Get(), &read));
    ASSERT_TRUE(manager->StoreClip(&id, {1, 2, 3, 0}, clip.Get()));
    const std::string stored = StoreFolder() + "/" + kpl::ToUtf8(KMSMultimediaClipImpl::IdText(id).c_str()) + "-{01-02-0003}.mpeg";
    EXPECT_TRUE(std::filesystem::exists(stored)) << stored;
    EXPECT_EQ(ReadFile(stored), ReadFile(video));
    EXPECT_FALSE(manager->StoreClip(&id, {1, 2, 4, 0}, clip.Get()));
    ASSERT_TRUE(manager->GetClipId(clip.Get(), &read));
    EXPECT_EQ(read, id);

    KDKPtr<KMSMultimediaClip> opened;
    ASSERT_TRUE(factory->OpenClip(&id, &opened));
    EXPECT_EQ(opened->GetKind(), static_cast<int32_t>(KMS_MEDIA_VIDEO));
    EXPECT_TRUE(manager->GetClipId(opened.Get(), &read));
    const GUID unknown = NewId();
    KMSMultimediaClip* none = reinterpret_cast<KMSMultimediaClip*>(1);
    EXPECT_FALSE(factory->OpenClip(&unknown, &none));
    EXPECT_EQ(none, nullptr);
}

TEST_F(ClipTest, TheHighestStoredVersionIsOpened)
{
    const GUID id = NewId();
    const std::string text = kpl::ToUtf8(KMSMultimediaClipImpl::IdText(id).c_str());
    std::filesystem::create_directories(StoreFolder());
    std::ofstream(StoreFolder() + "/" + text + "-{01-00-0001}.mp3") << "old";
    std::ofstream(StoreFolder() + "/" + text + "-{01-02-0000}.mp3") << "new";
    KDKPtr<KMSMultimediaClip> clip;
    ASSERT_TRUE(factory->OpenClip(&id, &clip));
    EXPECT_EQ(kpl::ToUtf8(Impl(clip.Get())->GetContentPath().c_str()), StoreFolder() + "/" + text + "-{01-02-0000}.mp3");
}

TEST_F(ClipTest, AClipWhoseCopyFailsIsNotStoredAndTheStoredVersionStays)
{
    const std::string sound = File("kept.mp3");
    ASSERT_TRUE(MakeSine(sound, 440, 0.5));
    KMSSetRealPlayerMaker([](int32_t, KMSMultimediaPlayerImpl*) -> KMSMultimediaPlayer* { return new OpeningPlayer; });
    KDKPtr<KMSMultimediaClip> good, broken;
    ASSERT_TRUE(factory->CreateClip(U16(sound).c_str(), nullptr, u"mp3", false, &good));
    // A file that opens but whose every read fails, as a damaged disk's would.
    ASSERT_TRUE(factory->CreateClip(u"/proc/self/mem", nullptr, u"mp3", false, &broken));
    KMSSetRealPlayerMaker({});
    const GUID id = NewId();
    const std::string text = kpl::ToUtf8(KMSMultimediaClipImpl::IdText(id).c_str());
    ASSERT_TRUE(manager->StoreClip(&id, {1, 0, 1, 0}, good.Get()));

    EXPECT_FALSE(manager->StoreClip(&id, {1, 0, 2, 0}, broken.Get()));
    EXPECT_FALSE(broken->IsReady());
    GUID read{};
    EXPECT_FALSE(manager->GetClipId(broken.Get(), &read));
    EXPECT_FALSE(std::filesystem::exists(StoreFolder() + "/" + text + "-{01-00-0002}.mp3"));
    // Asked again, the clip still is not stored.
    EXPECT_FALSE(manager->StoreClip(&id, {1, 0, 3, 0}, broken.Get()));
    EXPECT_FALSE(std::filesystem::exists(StoreFolder() + "/" + text + "-{01-00-0003}.mp3"));

    KDKPtr<KMSMultimediaClip> opened;
    ASSERT_TRUE(factory->OpenClip(&id, &opened));
    const std::string content = kpl::ToUtf8(Impl(opened.Get())->GetContentPath().c_str());
    EXPECT_EQ(content, StoreFolder() + "/" + text + "-{01-00-0001}.mp3");
    EXPECT_EQ(ReadFile(content), ReadFile(sound));
}

TEST_F(ClipTest, APlainFileNeedsAPlayerThenCopiesWithProgress)
{
    const std::string sound = File("plain.mp3"), junk = File("junk.mp3");
    ASSERT_TRUE(MakeSine(sound, 440, 1.0));
    std::ofstream(junk) << std::string(2048, 'j');
    KMSMultimediaClip* none = reinterpret_cast<KMSMultimediaClip*>(1);
    // No player can open it: no preview, no clip.
    EXPECT_FALSE(factory->CreateClip(U16(junk).c_str(), nullptr, u"mp3", false, &none));
    EXPECT_EQ(none, nullptr);

    KMSSetRealPlayerMaker([](int32_t, KMSMultimediaPlayerImpl*) -> KMSMultimediaPlayer* { return new OpeningPlayer; });
    KDKPtr<KMSMultimediaClip> clip;
    ASSERT_TRUE(factory->CreateClip(U16(sound).c_str(), nullptr, u"mp3", false, &clip));
    KMSSetRealPlayerMaker({});
    KGSImage* preview = nullptr;
    ASSERT_EQ(clip->GetPreviewImage(&preview, nullptr), 0u);
    EXPECT_EQ(preview->GetWidth(), 100u);
    EXPECT_FALSE(clip->IsReady());
    ProgressListener progress;
    ASSERT_TRUE(clip->Prepare(&progress));
    EXPECT_TRUE(clip->IsReady());
    ASSERT_FALSE(progress.values.empty());
    EXPECT_EQ(progress.values.back(), 100u);
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
    const std::u16string target = Impl(clip.Get())->GetContentPath();
    EXPECT_NE(kpl::ToUtf8(target.c_str()), sound);
    EXPECT_EQ(ReadFile(kpl::ToUtf8(target.c_str())), ReadFile(sound));
}
