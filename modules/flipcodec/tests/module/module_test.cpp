// The flipchart module in a core started the way a program starts it: activated with the object
// model, it files its "flipchart" serializer, which reads a flipchart into a notebook.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <dlfcn.h>

#include <fstream>
#include <string>

#include "CoreTestHelpers.h"
#include "FlipchartWriter.h"
#include "../../../objectmodel/tests/TextSavedAsANotebook.h"
#include "HeadlessTestCore.h"
#include "SerializerModuleChecks.h"
#include "StagedModule.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kom/KOMContainers.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/text.h"

using namespace flipchart;

namespace {

// A short mono 8 kHz 16-bit WAV file.
QByteArray Wav()
{
    const int samples = 800;
    FlipchartBytes b;
    b.Raw("RIFF").U32(36 + samples * 2).Raw("WAVE").Raw("fmt ").U32(16).U16(1).U16(1).U32(8000).U32(16000).U16(2).U16(16);
    b.Raw("data").U32(samples * 2).Raw(QByteArray(samples * 2, '\0'));
    return b.Take();
}

QByteArray Png()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(qRgb(10, 200, 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}


TEST(FlipchartModule, FilesItsSerializerWithTheObjectModel)
{
    HeadlessTestCore core;
    core.Start("flipcodec", 56600, {"paintkit.so", "mediakit.so", "docmodel.so", "flipcodec.so"}, 2,
               {IID_KOMSerializerManager, IID_KOMSerializer});
    ASSERT_NE(core.root, nullptr);
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    ASSERT_TRUE(manager.IsValid());
    KDKPtr<KOMSerializer> serializer;
    ASSERT_TRUE(manager->GetSerializer(u"flipchart", &serializer));
    ASSERT_TRUE(serializer.IsValid());
    KDKPtr<KOSString> description;
    ASSERT_TRUE(serializer->GetDescription(&description));
    EXPECT_EQ(std::u16string(description->GetBuffer()), u"Promethean Flipchart Files (flipchart)");
    EXPECT_EQ(serializer->GetCapabilities(), 1u);
    EXPECT_EQ(serializer->Save(nullptr, u"", 0, 0, nullptr, nullptr, 0), 2u);

    // A one-page flipchart through the module.
    const QByteArray file = Container(
        {Record("101.in", NodeFile({N(101, 1, 1), N(7, 2, 2), n(), n()})), Record("1.io", ObjectStream({Object(1, 1, {})})),
         Record("2.io", ObjectStream({Object(2, 2, SizeFProperty(6, 1024, 768))})),
         Record("7.fpg", Container({Record("7.in", NodeFile({N(7, 2, 2), n()}))}), true)});
    const std::string path = core.install->Install() + "/lesson.flipchart";
    std::ofstream(path, std::ios::binary).write(file.constData(), file.size());
    KDKPtr<KOSList> documents;
    KDKPtr<KOSObjectFactory> objects = RootService<KOSObjectFactory>(core.root, IID_KOSObjectFactory);
    ASSERT_TRUE(objects.IsValid() && objects->CreateList(&documents));
    EXPECT_EQ(serializer->Load(documents.Get(), kpl::FromUtf8(path).c_str(), nullptr, nullptr, 1), 0u);
    EXPECT_EQ(documents->GetCount(), 1u);
    EXPECT_EQ(serializer->Load(documents.Get(), u"", nullptr, nullptr, 1), 1u);

    // Sounds and clips with the clip factory: an annotation that a sound refers to plays it on a
    // click; a multimedia object becomes its clip with its preview "<id>.<ext>".
    QByteArray index = Property(1, 127).I16(3).I32(3).Take();
    for (const auto& [name, stored] : {std::pair<QString, QString>{"12.ir", "sound.wav"}, {"13.ir", "thumb.png"},
                                       {"14.ir", "sound.wav"}})
        index += FlipchartBytes().I32(0).I16(1).String(name).I16(2).String(stored).I16(3).String("").I32(0).Take();
    const QByteArray ink = Nested(20, 0, UIntProperty(3, 2) + IntProperty(4, 1));
    const QByteArray media = Container(
        {Record("101.in", NodeFile({N(101, 1, 1), N(7, 2, 2), n(), n()})),
         Record("1.io", ObjectStream({Object(1, 1, Nested(16, 50, index))})),
         Record("2.io", ObjectStream({Object(2, 2, SizeFProperty(6, 1024, 768))})),
         Record("7.fpg",
                Container({Record("7.in", NodeFile({N(7, 2, 2), N(3, 3, 3), n(), N(5, 253, 5), n(), N(60, 26, 60), n(),
                                                    n()})),
                           Record("3.io", ObjectStream({Object(3, 3, IntProperty(8, 1) + UIntProperty(2, 40) + ink),
                                                        Object(40, 40, PointsProperty(1, {{10, 10}, {90, 60}}))})),
                           Record("5.io", ObjectStream({Object(253, 5, IntProperty(8, 2) + UIntProperty(45, 12) +
                                                                           UIntProperty(2, 13) + BoolProperty(6, true) +
                                                                           PositionProperty(1, 100, 200, 160, 120))})),
                           Record("60.io", ObjectStream({Object(26, 60, UIntProperty(2, 3) + UIntProperty(2, 14))}))}),
                true),
         Record("12.ir", ObjectStream({Object(26, 12, StringProperty(3, "sound.wav"))})),
         Record("13.ir", ObjectStream({Object(26, 13, StringProperty(3, "thumb.png"))})),
         Record("14.ir", ObjectStream({Object(30, 14, StringProperty(4, "audio/wav") + StringProperty(3, "sound.wav"))})),
         Record("sound.wav", Wav()), Record("13.png", Png())});
    const std::string mediaPath = core.install->Install() + "/media.flipchart";
    std::ofstream(mediaPath, std::ios::binary).write(media.constData(), media.size());
    KDKPtr<KOSList> loaded;
    ASSERT_TRUE(objects->CreateList(&loaded));
    ASSERT_EQ(serializer->Load(loaded.Get(), kpl::FromUtf8(mediaPath).c_str(), nullptr, nullptr, 1), 0u);
    KDKPtr<KOMGroupObject> layer = FirstLayerOf(loaded.Get());
    ASSERT_TRUE(layer.IsValid());
    ASSERT_EQ(layer->GetChildCount(), 2u);
    KDKPtr<KOMObject> stroke = ChildAt(layer.Get(), 0);
    KDKPtr<KOSObject> audio, click;
    EXPECT_TRUE(stroke->GetMetaData(u"AUDIO", &audio) && audio.IsValid());
    ASSERT_TRUE(stroke->GetMetaData(u"ONCLICK", &click) && click.IsValid());
    KDKPtr<KOSString> clickText;
    ASSERT_TRUE(click->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&clickText)));
    EXPECT_EQ(std::u16string(clickText->GetBuffer()), u"AUDIO");
    KDKPtr<KOMObject> clipObject = ChildAt(layer.Get(), 1);
    EXPECT_EQ(clipObject->GetType(), static_cast<uint32_t>(KOM_TYPE_MULTIMEDIA));
    KDKPtr<KOMMultimediaObject> multimedia;
    ASSERT_TRUE(clipObject->QueryInterface(&IID_KOMMultimediaObject, reinterpret_cast<void**>(&multimedia)));
    KMSMultimediaClip* clip = nullptr; // lent
    EXPECT_TRUE(multimedia->GetClip(&clip) && clip != nullptr);
    KDKPtr<KGSImage> preview;
    ASSERT_TRUE(multimedia->GetPreviewImage(&preview) && preview.IsValid());
    KDKPtr<KGSBitmapImage> bitmap;
    ASSERT_TRUE(preview->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)));
    std::vector<uint32_t> pixels(static_cast<size_t>(preview->GetWidth()) * preview->GetHeight());
    ASSERT_EQ(pixels.size(), 16u) << "the preview is the file \"13.png\"";
    ASSERT_TRUE(bitmap->GetPixels(pixels.data()));
    EXPECT_EQ(pixels[0], 0xFF0AC80Au);
    multimedia.Release();
    preview.Release();
    bitmap.Release();
    loaded.Release();
    layer.Release();
    stroke.Release();
    clipObject.Release();
    audio.Release();
    click.Release();
    clickText.Release();

    documents.Release();
    objects.Release();
    serializer.Release();
    manager.Release();
    core.Stop();
}

// A lesson of one text of 30 MB opens, is saved as a notebook and opens again with its text.
TEST(FlipchartModule, ALessonWithAThirtyMegabyteTextIsSavedAsANotebook)
{
    HeadlessTestCore core;
    core.Start("flipcodec-text", 56650, {"paintkit.so", "mediakit.so", "docmodel.so", "flipcodec.so"}, 2,
               {IID_KOMSerializerManager, IID_KOMSerializer});
    ASSERT_NE(core.root, nullptr);
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    KDKPtr<KOSObjectFactory> objects = RootService<KOSObjectFactory>(core.root, IID_KOSObjectFactory);
    KDKPtr<KOMSerializer> serializer;
    ASSERT_TRUE(manager.IsValid() && objects.IsValid());
    ASSERT_TRUE(manager->GetSerializer(u"flipchart", &serializer) && serializer.IsValid());
    // A text annotation at (100, 400), 300 x 40, whose HTML holds one word of 30 MB.
    const QByteArray text = Object(11, 5, IntProperty(8, 1) + BoolProperty(6, true) + UIntProperty(38, 41) +
                                              PositionProperty(1, 400, 100, 300, 40) +
                                              Nested(15, 0, PointProperty(2, 100, 400)));
    const QByteArray html = Object(40, 41, StringProperty(5, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"><html><body><p>" +
                                                             QString(30 << 20, 'w') + "</p></body></html>"));
    const QByteArray file = Container(
        {Record("101.in", NodeFile({N(101, 1, 1), N(7, 2, 2), n(), n()})), Record("1.io", ObjectStream({Object(1, 1, {})})),
         Record("2.io", ObjectStream({Object(2, 2, SizeFProperty(6, 1024, 768))})),
         Record("7.fpg", Container({Record("7.in", NodeFile({N(7, 2, 2), N(5, 11, 5), n(), n()})),
                                    Record("5.io", ObjectStream({text, html}))}),
                true)});
    const std::string path = core.install->Install() + "/word.flipchart";
    std::ofstream(path, std::ios::binary).write(file.constData(), file.size());
    const std::u16string rtf = TextSavedAsANotebook(manager.Get(), serializer.Get(), objects.Get(), path);
    ExpectTheStartOfALongText(rtf, u'w');

    objects.Release();
    serializer.Release();
    manager.Release();
    core.Stop();
}

} // namespace

namespace {


TEST(FlipchartModule, WithoutTheObjectModelInitializeFails)
{
    // A core without the object model: the module made by hand cannot start and keeps nothing.
    HeadlessTestCore core;
    core.Start("flipcodec-bare", 56700, {"paintkit.so", "mediakit.so", "flipcodec.so"}, 2, {});
    ASSERT_NE(core.root, nullptr);
    KOSLoadModuleProc load = StagedModuleEntry(core.install->Install(), "flipcodec.so");
    ASSERT_NE(load, nullptr) << dlerror();
    KOSModule* module = nullptr;
    ASSERT_TRUE(load(core.root, &module));
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(module->Initialize());
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    EXPECT_FALSE(manager.IsValid());
    module->Release();
    core.Stop();
}

TEST(FlipchartModule, WithoutTheSerializerManagerAloneNothingStaysRegistered)
{
    HeadlessTestCore core;
    core.Start("flipcodec-nomanager", 56800, {"paintkit.so", "mediakit.so", "docmodel.so", "flipcodec.so"}, 2,
               {IID_KOMSerializerManager});
    ASSERT_NE(core.root, nullptr);
    ExpectSerializerModuleNeedsItsManager(core, "flipcodec.so", u"flipchart");
    core.Stop();
}

} // namespace
