// The IWB module in a core started the way a program starts it: a program that wants serializers
// activates it with the object model and finds "iwb", which reads a lesson's clip and sound through
// the multimedia system; made by hand without the serializer manager it cannot start and holds
// nothing of the core's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "kdk/KDKPtr.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMContainers.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSIO.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/text.h"
#include "SerializerModuleChecks.h"
#include "../../../objectmodel/tests/TextSavedAsANotebook.h"

namespace {

TEST(IwbModule, AProgramWantingSerializersFindsIwb)
{
    HeadlessTestCore core;
    core.Start("iwbcodec", 57400, {"paintkit.so", "mediakit.so", "docmodel.so", "iwbcodec.so"}, 2,
               {IID_KOMSerializer});
    ASSERT_NE(core.root, nullptr);
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    ASSERT_TRUE(manager.IsValid());
    KDKPtr<KOMSerializer> serializer;
    ASSERT_TRUE(manager->GetSerializer(u"iwb", &serializer));
    KDKPtr<KOSString> description;
    ASSERT_TRUE(serializer->GetDescription(&description));
    EXPECT_EQ(std::u16string(description->GetBuffer()), u"BECTA Interactive Whiteboard");
    serializer.Release();
    manager.Release();
    core.Stop();
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A lesson whose page holds a clip made by ffmpeg, and a rectangle that plays a sound made by
// ffmpeg when clicked: the module's serializer opens both through the multimedia system.
TEST(IwbModule, ReadsALessonWithAClipAndASound)
{
    HeadlessTestCore core;
    core.Start("iwbcodec-media", 57450, {"paintkit.so", "mediakit.so", "docmodel.so", "iwbcodec.so"}, 2,
               {IID_KOMSerializerManager, IID_KOMSerializer});
    ASSERT_NE(core.root, nullptr);
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    ASSERT_TRUE(manager.IsValid());
    KDKPtr<KOMSerializer> serializer;
    ASSERT_TRUE(manager->GetSerializer(u"iwb", &serializer) && serializer.IsValid());

    const std::string folder = core.install->Install();
    const std::string flv = folder + "/clip.flv", wav = folder + "/sound.wav";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 1 '" +
                                flv + "' -f lavfi -i sine=frequency=440:duration=0.5 -map 1 '" + wav + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string clip = FileBytes(flv), sound = FileBytes(wav);
    ASSERT_FALSE(clip.empty());
    ASSERT_FALSE(sound.empty());

    KDKPtr<KOSIOFactory> io = RootService<KOSIOFactory>(core.root, IID_KOSIOFactory);
    ASSERT_TRUE(io.IsValid());
    const std::string path = folder + "/lesson.iwb";
    ASSERT_TRUE(WritePackage(io.Get(), path, {
        {u"content.xml",
         "<?xml version=\"1.0\"?><iwb xmlns:iwb=\"http://www.imsglobal.org/xsd/iwb_v1p0\" "
         "xmlns:svg=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
         "<svg:svg viewbox=\"0 0 800 600\"><svg:switch><svg:video id=\"v1\" x=\"200\" y=\"100\" width=\"160\" "
         "height=\"120\" xlink:href=\"videos/clip.flv\"/></svg:switch>"
         "<svg:a id=\"a1\" xlink:href=\"audio/sound.wav\"><svg:rect id=\"r1\" x=\"10\" y=\"10\" width=\"40\" "
         "height=\"40\" fill=\"#ff0000\"/></svg:a></svg:svg></iwb>"},
        {u"videos/clip.flv", clip},
        {u"audio/sound.wav", sound}}));

    KDKPtr<KOSList> documents;
    KDKPtr<KOSObjectFactory> objects = RootService<KOSObjectFactory>(core.root, IID_KOSObjectFactory);
    ASSERT_TRUE(objects.IsValid() && objects->CreateList(&documents));
    ASSERT_EQ(serializer->Load(documents.Get(), kpl::FromUtf8(path).c_str(), nullptr, nullptr, 1), 0u);
    KDKPtr<KOMGroupObject> layer = FirstLayerOf(documents.Get());
    ASSERT_TRUE(layer.IsValid());
    ASSERT_EQ(layer->GetChildCount(), 2u);

    // The clip: a video of the package's entry, in the element's place.
    KDKPtr<KOMObject> video = ChildAt(layer.Get(), 0);
    EXPECT_EQ(video->GetType(), static_cast<uint32_t>(KOM_TYPE_MULTIMEDIA));
    KDKPtr<KOMMultimediaObject> multimedia = AsInterface<KOMMultimediaObject>(video.Get(), IID_KOMMultimediaObject);
    ASSERT_TRUE(multimedia.IsValid());
    KMSMultimediaClip* videoClip = nullptr; // lent
    ASSERT_TRUE(multimedia->GetClip(&videoClip) && videoClip != nullptr);
    EXPECT_EQ(videoClip->GetKind(), 2);
    KOS_POINTF a{}, b{};
    float rotation = 0;
    video->GetRect(&a, &b, &rotation);
    EXPECT_FLOAT_EQ(a.x, 200);
    EXPECT_FLOAT_EQ(b.y, 220);

    // The rectangle plays the sound of the link's entry on a click.
    KDKPtr<KOMObject> button = ChildAt(layer.Get(), 1);
    EXPECT_EQ(button->GetFillColor(), 0xFFFF0000u);
    KDKPtr<KOSObject> audio, click;
    ASSERT_TRUE(button->GetMetaData(u"AUDIO", &audio) && audio.IsValid());
    KDKPtr<KMSMultimediaClip> soundClip = AsInterface<KMSMultimediaClip>(audio.Get(), IID_KMSMultimediaClip);
    ASSERT_TRUE(soundClip.IsValid());
    EXPECT_EQ(soundClip->GetKind(), 1);
    KDKPtr<KOSString> extension;
    ASSERT_TRUE(soundClip->GetExtension(&extension) && extension.IsValid());
    EXPECT_EQ(std::u16string(extension->GetBuffer()), u"wav");
    ASSERT_TRUE(button->GetMetaData(u"ONCLICK", &click) && click.IsValid());
    KDKPtr<KOSString> clickText = AsInterface<KOSString>(click.Get(), IID_KOSString);
    ASSERT_TRUE(clickText.IsValid());
    EXPECT_EQ(std::u16string(clickText->GetBuffer()), u"AUDIO");

    // Everything of the core is given back before the core stops, while its modules are loaded.
    clickText.Release();
    click.Release();
    extension.Release();
    soundClip.Release();
    audio.Release();
    button.Release();
    multimedia.Release();
    video.Release();
    layer.Release();
    documents.Release();
    objects.Release();
    io.Release();
    serializer.Release();
    manager.Release();
    KDKDisconnectCore();
    core.Stop();
}

// A lesson of one text of 30 MB opens, is saved as a notebook and opens again with its text.
TEST(IwbModule, ALessonWithAThirtyMegabyteTextIsSavedAsANotebook)
{
    HeadlessTestCore core;
    core.Start("iwbcodec-text", 57550, {"paintkit.so", "mediakit.so", "docmodel.so", "iwbcodec.so"}, 2,
               {IID_KOMSerializerManager, IID_KOMSerializer});
    ASSERT_NE(core.root, nullptr);
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    KDKPtr<KOSIOFactory> io = RootService<KOSIOFactory>(core.root, IID_KOSIOFactory);
    KDKPtr<KOSObjectFactory> objects = RootService<KOSObjectFactory>(core.root, IID_KOSObjectFactory);
    KDKPtr<KOMSerializer> serializer;
    ASSERT_TRUE(manager.IsValid() && io.IsValid() && objects.IsValid());
    ASSERT_TRUE(manager->GetSerializer(u"iwb", &serializer) && serializer.IsValid());
    const std::string path = core.install->Install() + "/word.iwb";
    ASSERT_TRUE(WritePackage(io.Get(), path, {
        {u"content.xml",
         "<?xml version=\"1.0\"?><iwb xmlns:iwb=\"http://www.imsglobal.org/xsd/iwb_v1p0\" "
         "xmlns:svg=\"http://www.w3.org/2000/svg\"><svg:svg viewbox=\"0 0 800 600\"><svg:textarea x=\"100\" "
         "y=\"400\" width=\"300\" height=\"40\"><svg:tspan>" + std::string(30u << 20, 'w') +
         "</svg:tspan></svg:textarea></svg:svg></iwb>"}}));
    const std::u16string rtf = TextSavedAsANotebook(manager.Get(), serializer.Get(), objects.Get(), path);
    ExpectTheStartOfALongText(rtf, u'w');

    objects.Release();
    io.Release();
    serializer.Release();
    manager.Release();
    KDKDisconnectCore();
    core.Stop();
}

TEST(IwbModule, WithoutTheSerializerManagerInitializeFailsAndHoldsNothing)
{
    HeadlessTestCore core;
    core.Start("iwbcodec-nomanager", 57500, {"paintkit.so", "mediakit.so", "docmodel.so", "iwbcodec.so"}, 2,
               {IID_KOMSerializerManager});
    ASSERT_NE(core.root, nullptr);
    ExpectSerializerModuleNeedsItsManager(core, "iwbcodec.so", u"iwb");
    core.Stop();
}

} // namespace
