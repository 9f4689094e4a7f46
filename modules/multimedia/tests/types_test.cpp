// The module's services: supported types, the audio serializer registry, system sounds, cache
// names and what Initialize and Uninitialize leave in the root.
#include "KMSAudioClipImpl.h"
#include "MediaKitTest.h"

using namespace mediakit_test;

namespace {

// A serializer callback that records nothing and makes no clips.
class IdleSerializer final : public KMSAudioSerializerCallback {
public:
    IdleSerializer(const char16_t* extension, uint32_t capabilities) : m_extension(extension), m_capabilities(capabilities) {}
    bool GetExtension(KOSString** out) override { return KDKObjectFactory->CreateString(m_extension, out); }
    bool GetDescription(KOSString** out) override { return KDKObjectFactory->CreateString(u"idle", out); }
    uint32_t GetCapabilities() override { return m_capabilities; }
    bool CreateClip(KOSIO*, KMSAudioClip** out) override { return *out = nullptr, false; }
    bool CreateClipFromFile(const char16_t*, const char16_t*, KMSAudioClip** out) override { return *out = nullptr, false; }
    bool SaveClip(KMSAudioClip*, KOSIO*) override { return false; }

private:
    const char16_t* m_extension;
    uint32_t m_capabilities;
};

} // namespace

class TypesTest : public MediaKitTest {
protected:
    std::vector<std::u16string> Types(uint32_t kinds)
    {
        KDKPtr<KOSList> list;
        EXPECT_TRUE(manager->GetSupportedTypes(kinds, &list));
        return Texts(list.Get());
    }
    std::vector<std::u16string> Extensions(uint32_t capabilities)
    {
        KDKPtr<KOSList> list;
        if (!audio->GetSerializerExtensions(capabilities, &list)) return {};
        return Texts(list.Get());
    }
};

TEST_F(TypesTest, SoundAndVideoTypesAreListedInKeyOrderWithoutFlashWhenNoPlugInExists)
{
    const std::vector<std::u16string> sounds = {u"aac", u"aif", u"aiff", u"au",  u"caf", u"m4a",
                                                u"mp2", u"mp3", u"mpa",  u"snd", u"wav", u"wma"};
    const std::vector<std::u16string> videos = {u"3g2", u"3gp", u"asf", u"avi",  u"divx", u"flv", u"m1v",
                                                u"m2v", u"m4v", u"mov", u"mp4",  u"mpeg", u"mpg", u"ogg",
                                                u"ogv", u"qt",  u"rm",  u"rmvb", u"wmv"};
    EXPECT_EQ(Types(KMS_MEDIA_SOUND), sounds);
    EXPECT_EQ(Types(KMS_MEDIA_VIDEO), videos);
    EXPECT_TRUE(Types(KMS_MEDIA_ANIMATION).empty());
    EXPECT_EQ(Types(7).size(), 31u);
    EXPECT_TRUE(manager->IsSupportedType(u"mp3"));
    EXPECT_FALSE(manager->IsSupportedType(u"MP3"));
    EXPECT_FALSE(manager->IsSupportedType(u".mp3"));
    EXPECT_FALSE(manager->IsSupportedType(u"swf"));
}

TEST_F(TypesTest, AudioClipsFromFilesFindTheirSerializerByTheLowercasedExtension)
{
    struct Case {
        const char16_t* path;
        const char16_t* entry;
        const char16_t* extension;
        bool made;
    };
    const Case cases[] = {
        {u"/music/SONG.MP3", nullptr, nullptr, true},     // derived and lowercased
        {u"/music/song.MP3", nullptr, u"MP3", false},     // given: used as it is
        {u"/music/song", nullptr, nullptr, false},        // no full stop
        {u"/pack.zip", u"sounds/Chime.Mp3", nullptr, true}, // the entry's name decides
        {u"/music/song.wav", nullptr, nullptr, false},    // no serializer for wav
    };
    for (const Case& c : cases) {
        KMSAudioClip* clip = reinterpret_cast<KMSAudioClip*>(1);
        EXPECT_EQ(factory->CreateAudioClipFromFile(c.path, c.entry, c.extension, &clip), c.made)
            << kpl::ToUtf8(c.path);
        EXPECT_EQ(clip != nullptr, c.made);
        if (clip != nullptr) clip->Release();
    }
}

TEST_F(TypesTest, ACallbackOfBothCapabilitiesIsListedOnceAndForgottenAfterUnregistering)
{
    IdleSerializer ogg(u"ogg", 3);
    IdleSerializer none(u"none", 0);
    EXPECT_FALSE(audio->RegisterSerializerCallback(&none));
    EXPECT_FALSE(audio->RegisterSerializerCallback(nullptr));
    ASSERT_TRUE(audio->RegisterSerializerCallback(&ogg));
    EXPECT_EQ(Extensions(3), (std::vector<std::u16string>{u"mp3", u"ogg"}));
    EXPECT_TRUE(audio->IsSerializerRegistered(u"ogg", 3));
    EXPECT_FALSE(audio->IsSerializerRegistered(u"ogg", 0));
    EXPECT_TRUE(audio->UnregisterSerializerCallback(u"ogg"));
    EXPECT_EQ(Extensions(3), std::vector<std::u16string>{u"mp3"});
    EXPECT_FALSE(audio->IsSerializerRegistered(u"ogg", 1));
    EXPECT_TRUE(Extensions(0).empty());
}

TEST_F(TypesTest, OnlyTheFourSystemSoundNamesMakeClips)
{
    for (const char16_t* name : {u"SND_SYSTEM_INFORMATION", u"SND_SYSTEM_QUESTION", u"SND_SYSTEM_WARNING",
                                 u"SND_SYSTEM_ERROR"}) {
        KDKPtr<KMSAudioClip> clip;
        EXPECT_TRUE(system->CreateSystemAudioClip(name, &clip)) << kpl::ToUtf8(name);
        EXPECT_FALSE(clip.IsValid() && clip->SaveTo(nullptr, u"mp3"));
    }
    KDKPtr<KMSAudioClip> error;
    ASSERT_TRUE(system->CreateSystemAudioClip(u"SND_SYSTEM_ERROR", &error));
    EXPECT_STREQ(kpl::ToUtf8(static_cast<KMSSysAudioClipImpl*>(error.Get())->GetAlias()).c_str(), "Critical Stop");
    KMSAudioClip* other = reinterpret_cast<KMSAudioClip*>(1);
    EXPECT_FALSE(system->CreateSystemAudioClip(u"snd_system_error", &other));
    EXPECT_EQ(other, nullptr);
}

TEST_F(TypesTest, CacheNamesDifferAndTheSearchGivesUpWhereNoFileCanBeMade)
{
    const std::u16string first = KMSMakeCacheFileName(u"mp3");
    const std::u16string second = KMSMakeCacheFileName(u"mp3");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::filesystem::exists(kpl::ToUtf8(first.c_str())));
    KMSRemoveFile(first);
    KMSRemoveFile(second);
    EXPECT_FALSE(std::filesystem::exists(kpl::ToUtf8(first.c_str())));

    // Every name taken: the search gives up after 10,000 names with an empty name.
    const std::filesystem::path folder = std::filesystem::path(kpl::ToUtf8(first)).parent_path();
    for (int n = 0; n < 10000; ++n) std::ofstream(folder / ("kavra_cache_" + std::to_string(n) + ".tak"));
    EXPECT_TRUE(KMSMakeCacheFileName(u"tak").empty());
    for (int n = 0; n < 10000; ++n) std::filesystem::remove(folder / ("kavra_cache_" + std::to_string(n) + ".tak"));
    EXPECT_FALSE(KMSMakeCacheFileName(u"tak").empty());
}

TEST_F(TypesTest, UninitializeTakesEveryServiceOutOfTheRoot)
{
    module->Uninitialize();
    for (const GUID* id : {&IID_KMSMultimediaSystem, &IID_KMSMultimediaFactory, &IID_KMSMultimediaManager,
                           &IID_KMSAudioManager}) {
        KDKPtr<KOSInterface> service;
        EXPECT_FALSE(mediaKitCore.root->GetService(id, &service));
    }
    ASSERT_TRUE(module->Initialize());
}

TEST_F(TypesTest, TheNetworkStreamFactoryIsOptional)
{
    KDKPtr<KOSList> required, optional;
    ASSERT_TRUE(module->GetRequiredInterfaces(&required, 0));
    ASSERT_TRUE(module->GetOptionalInterfaces(&optional, 0));
    auto has = [](KOSList* list, const GUID& id) {
        KDKPtr<KOSEnumeration> items;
        list->GetEnumeration(&items);
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            items->GetNextElement(&item);
            if (*static_cast<const GUID*>(static_cast<KOSData*>(item)->GetBuffer()) == id) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(required.Get(), IID_KOSResourcePropertyManager));
    EXPECT_FALSE(has(required.Get(), IID_KMSNetworkStreamFactory));
    EXPECT_TRUE(has(optional.Get(), IID_KMSNetworkStreamFactory));
}
