// The notebook lesson module in a core started the way a program starts it: activated with the
// object model, it files its "notebook" serializer, which reads a lesson with a clip made by
// ffmpeg through the multimedia system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "SerializerModuleChecks.h"
#include "../../../objectmodel/tests/TextSavedAsANotebook.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSIO.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/text.h"

namespace {

TEST(SmartModule, FilesItsSerializerAndReadsALessonWithAClip)
{
    HeadlessTestCore core;
    core.Start("boardcodec", 57600, {"paintkit.so", "mediakit.so", "docmodel.so", "boardcodec.so"}, 2,
               {IID_KOMSerializerManager, IID_KOMSerializer});
    ASSERT_NE(core.root, nullptr);
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    ASSERT_TRUE(manager.IsValid());
    KDKPtr<KOMSerializer> serializer;
    ASSERT_TRUE(manager->GetSerializer(u"notebook", &serializer));
    ASSERT_TRUE(serializer.IsValid());
    KDKPtr<KOSString> description;
    ASSERT_TRUE(serializer->GetDescription(&description));
    EXPECT_EQ(std::u16string(description->GetBuffer()), u"SMART Notebook Files (notebook)");
    EXPECT_EQ(serializer->GetCapabilities(), 1u);
    EXPECT_EQ(serializer->GetModeFlags(5), 3072u);
    EXPECT_EQ(serializer->Save(nullptr, u"", 0, 0, nullptr, nullptr, 0), 2u);

    // A one-second clip made by ffmpeg, with a note beside it.
    const std::string folder = core.install->Install();
    const std::string flv = folder + "/clip.flv";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 1 '" +
                                flv + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(flv, std::ios::binary);
    const std::string clip((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(clip.empty());

    KDKPtr<KOSIOFactory> io = RootService<KOSIOFactory>(core.root, IID_KOSIOFactory);
    ASSERT_TRUE(io.IsValid());
    const std::string path = folder + "/lesson.notebook";
    ASSERT_TRUE(WritePackage(io.Get(), path, {
        {u"imsmanifest.xml",
         "<manifest><resources><resource identifier=\"pages\"><file href=\"page0.svg\"/></resource></resources>"
         "</manifest>"},
        {u"page0.svg",
         "<svg width=\"800\" height=\"600\"><g><rect x=\"10\" y=\"10\" width=\"100\" height=\"50\" fill=\"red\"/>"
         "<video xlink:href=\"media/clip.flv\" x=\"200\" y=\"100\" width=\"160\" height=\"120\"/></g></svg>"},
        {u"media/clip.flv", clip},
        {u"media/notes.txt", "notes"}}));

    KDKPtr<KOSList> documents;
    KDKPtr<KOSObjectFactory> objects = RootService<KOSObjectFactory>(core.root, IID_KOSObjectFactory);
    ASSERT_TRUE(objects.IsValid() && objects->CreateList(&documents));
    ASSERT_EQ(serializer->Load(documents.Get(), kpl::FromUtf8(path).c_str(), nullptr, nullptr, 1), 0u);
    KDKPtr<KOMGroupObject> layer = FirstLayerOf(documents.Get());
    ASSERT_TRUE(layer.IsValid());
    ASSERT_EQ(layer->GetChildCount(), 2u);
    EXPECT_EQ(ChildAt(layer.Get(), 0)->GetFillColor(), 0xFFFF0000u);
    KDKPtr<KOMObject> video = ChildAt(layer.Get(), 1);
    KDKPtr<KOMMultimediaObject> multimedia;
    EXPECT_TRUE(video->QueryInterface(&IID_KOMMultimediaObject, reinterpret_cast<void**>(&multimedia)));
    KDKPtr<KOSObject> attachments;
    EXPECT_TRUE(video->GetMetaData(u"ATTACHMENT", &attachments) && attachments.IsValid());

    // Everything of the core is given back, and the core stopped, while its modules are loaded:
    // left to the program's exit, a graphics object was released after its module had gone.
    attachments.Release();
    multimedia.Release();
    video.Release();
    layer.Release();
    documents.Release();
    serializer.Release();
    manager.Release();
    objects.Release();
    io.Release();
    KDKDisconnectCore();
    core.Stop();
}

// A lesson of one text of 30 MB opens, is saved as a notebook and opens again with its text.
TEST(SmartModule, ALessonWithAThirtyMegabyteTextIsSavedAsANotebook)
{
    HeadlessTestCore core;
    core.Start("boardcodec-text", 57650, {"paintkit.so", "mediakit.so", "docmodel.so", "boardcodec.so"}, 2,
               {IID_KOMSerializerManager, IID_KOMSerializer});
    ASSERT_NE(core.root, nullptr);
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    KDKPtr<KOSIOFactory> io = RootService<KOSIOFactory>(core.root, IID_KOSIOFactory);
    KDKPtr<KOSObjectFactory> objects = RootService<KOSObjectFactory>(core.root, IID_KOSObjectFactory);
    KDKPtr<KOMSerializer> serializer;
    ASSERT_TRUE(manager.IsValid() && io.IsValid() && objects.IsValid());
    ASSERT_TRUE(manager->GetSerializer(u"notebook", &serializer) && serializer.IsValid());
    const std::string path = core.install->Install() + "/word.notebook";
    ASSERT_TRUE(WritePackage(io.Get(), path, {
        {u"imsmanifest.xml",
         "<manifest><resources><resource identifier=\"pages\"><file href=\"page0.svg\"/></resource></resources>"
         "</manifest>"},
        {u"page0.svg", "<svg width=\"800\" height=\"600\"><g><text editwidth=\"300\" editheight=\"40\"><tspan>"
                       "<tspan><tspan font-size=\"20\" x=\"100\" y=\"400\">" + std::string(30u << 20, 'w') +
                       "</tspan></tspan></tspan></text></g></svg>"}}));
    const std::u16string rtf = TextSavedAsANotebook(manager.Get(), serializer.Get(), objects.Get(), path);
    ExpectTheStartOfALongText(rtf, u'w');

    objects.Release();
    io.Release();
    serializer.Release();
    manager.Release();
    KDKDisconnectCore();
    core.Stop();
}

TEST(NotebookLessonModule, WithoutTheSerializerManagerInitializeFailsAndHoldsNothing)
{
    HeadlessTestCore core;
    core.Start("boardcodec-nomanager", 57700, {"paintkit.so", "mediakit.so", "docmodel.so", "boardcodec.so"}, 2,
               {IID_KOMSerializerManager});
    ASSERT_NE(core.root, nullptr);
    ExpectSerializerModuleNeedsItsManager(core, "boardcodec.so", u"notebook");
    core.Stop();
}

} // namespace
