// Notebooks keep their clips, with the real core and modules: a notebook holding a sound clip, a
// stored video clip and a clip value is saved and opened again; the clips come back equal, with
// the same bytes, and the stored one through its id.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "HeadlessTestCore.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMContainers.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kpl/text.h"

namespace {

HeadlessTestCore notebookCore;

class NotebookClipsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        notebookCore.Start("mediakit_e2e", 55000, {"paintkit.so", "mediakit.so", "docmodel.so"}, 2,
                           {IID_KGSGraphicsFactory, IID_KMSMultimediaFactory, IID_KOMObjectFactory,
                            IID_KOMSerializerManager});
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        notebookCore.Stop();
    }
};

const bool notebookEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new NotebookClipsEnvironment);
    return true;
}();

std::u16string U16(const std::string& text) { return kpl::FromUtf8(text); }

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool Ffmpeg(const std::string& input, const std::string& output)
{
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i '" + input + "' '" + output + "'";
    return std::system(command.c_str()) == 0;
}

template <class T>
KDKPtr<T> Service(const GUID& id)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<T> typed;
    if (notebookCore.root->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

template <class T>
KDKPtr<T> Child(KOSInterface* container, uint32_t index, const GUID& id)
{
    KDKPtr<KOMGroupObject> parent;
    KDKPtr<KOMObject> child;
    KDKPtr<T> typed;
    if (container != nullptr &&
        container->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&parent)) &&
        parent->GetChild(index, &child) && child.IsValid())
        child->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

KMSMultimediaClip* ClipOf(KOMObject* object)
{
    KDKPtr<KOMMultimediaObject> media;
    KMSMultimediaClip* clip = nullptr;
    if (object != nullptr && object->QueryInterface(&IID_KOMMultimediaObject, reinterpret_cast<void**>(&media)))
        media->GetClip(&clip);
    return clip;
}

std::string Bytes(KMSMultimediaClip* clip)
{
    KDKPtr<KOSIO> out;
    if (clip == nullptr || !KDKIOFactory->CreateMemoryIO(&out) ||
        !out->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE) || !clip->WriteTo(out.Get(), nullptr))
        return {};
    uint32_t size = 0;
    out->GetSize(&size);
    std::string bytes(size, '\0');
    out->SetPosition(0);
    uint32_t done = 0;
    if (size != 0) out->Read(bytes.data(), 1, size, &done);
    return bytes;
}

} // namespace

TEST(NotebookClips, SoundVideoAndClipValuesSurviveSavingAndOpening)
{
    ASSERT_NE(notebookCore.root, nullptr);
    ASSERT_TRUE(KDKConnectCore(notebookCore.root, nullptr) || KDKIOFactory.IsValid());
    auto media = Service<KMSMultimediaFactory>(IID_KMSMultimediaFactory);
    auto manager = Service<KMSMultimediaManager>(IID_KMSMultimediaManager);
    auto objects = Service<KOMObjectFactory>(IID_KOMObjectFactory);
    auto serializers = Service<KOMSerializerManager>(IID_KOMSerializerManager);
    ASSERT_TRUE(media.IsValid() && manager.IsValid() && objects.IsValid() && serializers.IsValid());
    KDKPtr<KOMSerializer> ink;
    ASSERT_TRUE(serializers->GetSerializer(u"ink", &ink));

    const std::string dir = notebookCore.install->Root() + "/notebooks";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(Ffmpeg("sine=frequency=440:duration=0.5", dir + "/sound.mp3"));
    ASSERT_TRUE(Ffmpeg("testsrc=duration=0.3:size=64x48:rate=25", dir + "/video.mpeg"));
    {
        KDKPtr<KOSZipFileIO> zip;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip) && zip->Open(U16(dir + "/source.zip").c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        for (const char* name : {"sound.mp3", "video.mpeg"}) {
            const std::string bytes = ReadAll(dir + "/" + name);
            uint32_t done = 0;
            ASSERT_TRUE(zip->OpenEntry(U16(name).c_str()) &&
                        zip->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &done) && zip->CloseEntry());
        }
        ASSERT_TRUE(zip->Close());
    }
    KDKPtr<KMSMultimediaClip> sound, video;
    ASSERT_TRUE(media->CreateClip(U16(dir + "/source.zip").c_str(), u"sound.mp3", u"mp3", false, &sound));
    ASSERT_TRUE(media->CreateClip(U16(dir + "/source.zip").c_str(), u"video.mpeg", u"mpeg", false, &video));
    constexpr GUID stored{0x5EED0001, 0x0002, 0x0003, {4, 5, 6, 7, 8, 9, 10, 11}};
    ASSERT_TRUE(manager->StoreClip(&stored, {1, 0, 0, 0}, video.Get()));

    KDKPtr<KOMObject> soundObject, videoObject;
    ASSERT_TRUE(objects->CreateMultimedia(10, 10, 110, 110, 0, sound.Get(), nullptr, 255, &soundObject));
    ASSERT_TRUE(objects->CreateMultimedia(200, 10, 264, 58, 0, video.Get(), nullptr, 255, &videoObject));
    videoObject->SetMetaData(u"AUDIO", sound.Get(), 0);
    KDKPtr<KOMLayerObject> layer;
    ASSERT_TRUE(objects->CreateLayer(nullptr, &layer));
    layer->AddObject(soundObject.Get());
    layer->AddObject(videoObject.Get());
    KDKPtr<KOSList> layers, saved;
    KDKObjectFactory->CreateList(&layers);
    layers->AddTail(layer.Get());
    KDKPtr<KOMPageObject> page;
    ASSERT_TRUE(objects->CreatePage(1024, 768, 0xFFFFFFFF, layers.Get(), &page));
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(objects->CreateDocument(nullptr, &document));
    document->AddPage(page.Get());
    KDKObjectFactory->CreateList(&saved);
    saved->AddTail(document.Get());
    const std::string path = dir + "/clips.ink";
    ASSERT_EQ(ink->Save(saved.Get(), U16(path).c_str(), 0, 0, nullptr, nullptr, 1), 0u);

    KDKPtr<KOSList> loaded;
    KDKObjectFactory->CreateList(&loaded);
    ASSERT_EQ(ink->Load(loaded.Get(), U16(path).c_str(), nullptr, nullptr, 1), 0u);
    KOSInterface* head = nullptr;
    ASSERT_TRUE(loaded->GetHead(&head));
    auto openedLayer = Child<KOMLayerObject>(Child<KOMPageObject>(head, 0, IID_KOMPageObject).Get(), 0, IID_KOMLayerObject);
    ASSERT_TRUE(openedLayer.IsValid());
    ASSERT_EQ(openedLayer->GetChildCount(), 2u);
    KDKPtr<KOMObject> first, second;
    ASSERT_TRUE(openedLayer->GetChild(0, &first) && openedLayer->GetChild(1, &second));
    KMSMultimediaClip* openedSound = ClipOf(first.Get());
    KMSMultimediaClip* openedVideo = ClipOf(second.Get());
    ASSERT_NE(openedSound, nullptr);
    ASSERT_NE(openedVideo, nullptr);
    EXPECT_EQ(openedSound->Compare(sound.Get()), 0);
    EXPECT_EQ(Bytes(openedSound), ReadAll(dir + "/sound.mp3"));
    EXPECT_EQ(Bytes(openedVideo), ReadAll(dir + "/video.mpeg"));
    // The stored clip came back from the clip store by its id.
    GUID id{};
    ASSERT_TRUE(manager->GetClipId(openedVideo, &id));
    EXPECT_EQ(id, stored);
    KDKPtr<KOSObject> value;
    ASSERT_TRUE(second->GetMetaData(u"AUDIO", &value));
    KDKPtr<KMSMultimediaClip> audio;
    ASSERT_TRUE(value->QueryInterface(&IID_KMSMultimediaClip, reinterpret_cast<void**>(&audio)));
    EXPECT_EQ(audio->Compare(sound.Get()), 0);
    EXPECT_EQ(Bytes(audio.Get()), ReadAll(dir + "/sound.mp3"));
}
