// The quiz codec module in a core started the way a program starts it: activated with the
// object model, it files its "zip" serializer while it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMContainers.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSIO.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/text.h"
#include "SerializerModuleChecks.h"

namespace {

TEST(QuizModule, FilesItsSerializerWithTheObjectModel)
{
    HeadlessTestCore core;
    core.Start("quizcodec", 56000, {"paintkit.so", "mediakit.so", "docmodel.so", "quizcodec.so"}, 2,
               {IID_KOMSerializerManager, IID_KOMSerializer});
    ASSERT_NE(core.root, nullptr);
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    ASSERT_TRUE(manager.IsValid());
    KDKPtr<KOMSerializer> serializer;
    ASSERT_TRUE(manager->GetSerializer(u"zip", &serializer));
    ASSERT_TRUE(serializer.IsValid());
    KDKPtr<KOSString> description;
    ASSERT_TRUE(serializer->GetDescription(&description));
    EXPECT_EQ(std::u16string(description->GetBuffer()), u"Blackboard 6.0-7.0 Files (zip)");
    EXPECT_EQ(serializer->GetCapabilities(), 1u);

    // A file that is no archive, through the module.
    const std::string path = core.install->Install() + "/not-a-pool.zip";
    std::ofstream(path) << "plain text";
    KDKPtr<KOSList> documents;
    EXPECT_EQ(serializer->Load(documents.Get(), kpl::FromUtf8(path).c_str(), nullptr, nullptr, 0), 3u);

    // A pool of one true/false question, with the stock question clip as the build stages it:
    // its page shows the question through the multimedia module's question display.
    const std::string store = core.install->Install() + "/var/mediakit/clips";
    const char* stock = "{1C2DBB04-9984-480D-A2B6-C22C6A2EDDFA}-{01-00-0000}.kvq";
    std::filesystem::create_directories(store);
    std::filesystem::copy_file(std::string(KAVRA_STAGE_DIR) + "/var/mediakit/clips/" + stock, store + "/" + stock);
    KDKPtr<KOSIOFactory> io = RootService<KOSIOFactory>(core.root, IID_KOSIOFactory);
    const std::string pool = core.install->Install() + "/pool.zip";
    ASSERT_TRUE(WritePackage(
        io.Get(), pool,
        {{u"imsmanifest.xml", "<manifest><resources><resource file=\"pool.dat\" baseurl=\"res\"/></resources></manifest>"},
         {u"pool.dat", "<POOL><QUESTIONLIST><QUESTION id=\"q1\" class=\"QUESTION_TRUEFALSE\"/></QUESTIONLIST>"
                       "<QUESTION_TRUEFALSE id=\"q1\"><BODY><TEXT>The sky is blue</TEXT></BODY>"
                       "<ANSWER id=\"t\"><TEXT>True</TEXT></ANSWER><ANSWER id=\"f\"><TEXT>False</TEXT></ANSWER>"
                       "<GRADABLE><CORRECTANSWER answer_id=\"t\"/></GRADABLE></QUESTION_TRUEFALSE></POOL>"}}));
    KDKPtr<KOSObjectFactory> objects = RootService<KOSObjectFactory>(core.root, IID_KOSObjectFactory);
    KDKPtr<KOSList> loaded;
    ASSERT_TRUE(objects.IsValid() && objects->CreateList(&loaded));
    ASSERT_EQ(serializer->Load(loaded.Get(), kpl::FromUtf8(pool).c_str(), nullptr, nullptr, 0), 0u);
    ASSERT_EQ(loaded->GetCount(), 1u);
    KOSInterface* head = nullptr;
    ASSERT_TRUE(loaded->GetHead(&head));
    KDKPtr<KOMDocumentObject> document = AsInterface<KOMDocumentObject>(head, IID_KOMDocumentObject);
    ASSERT_TRUE(document.IsValid());
    EXPECT_EQ(document->GetChildCount(), 1u);
    KDKPtr<KOMObject> display = ChildAt(FirstLayerOf(loaded.Get()).Get(), 0);
    ASSERT_TRUE(display.IsValid());
    KDKPtr<KOSObject> block;
    EXPECT_TRUE(display->GetMetaData(u"MM_VOTE_QUESTION", &block));
    KDKPtr<KOMMultimediaObject> media = AsInterface<KOMMultimediaObject>(display.Get(), IID_KOMMultimediaObject);
    ASSERT_TRUE(media.IsValid());
    KMSMultimediaClip* clip = nullptr; // lent
    ASSERT_TRUE(media->GetClip(&clip));
    EXPECT_EQ(clip->GetKind(), static_cast<int32_t>(KMS_MEDIA_QUESTION));
    // The display's 410 x 320 at (12, 12), its lower right corner moved out by 1.2.
    KOS_POINTF topLeft{}, bottomRight{};
    float rotation = 0;
    display->GetRect(&topLeft, &bottomRight, &rotation);
    EXPECT_NEAR(topLeft.x, 12, 0.01);
    EXPECT_NEAR(bottomRight.x, 422 * 1.2, 0.01);
    EXPECT_NEAR(bottomRight.y, 332 * 1.2, 0.01);

    // Saved as a notebook and read back: the question and its display stay.
    KDKPtr<KOMSerializer> ink;
    ASSERT_TRUE(manager->GetSerializer(u"ink", &ink));
    const std::string saved = core.install->Install() + "/pool.ink";
    ASSERT_EQ(ink->Save(loaded.Get(), kpl::FromUtf8(saved).c_str(), 0, 0, nullptr, nullptr, 1), 0u);
    KDKPtr<KOSList> reopened;
    ASSERT_TRUE(objects->CreateList(&reopened));
    ASSERT_EQ(ink->Load(reopened.Get(), kpl::FromUtf8(saved).c_str(), nullptr, nullptr, 1), 0u);
    KDKPtr<KOMObject> againDisplay = ChildAt(FirstLayerOf(reopened.Get()).Get(), 0);
    ASSERT_TRUE(againDisplay.IsValid());
    KDKPtr<KOSObject> againBlock;
    ASSERT_TRUE(againDisplay->GetMetaData(u"MM_VOTE_QUESTION", &againBlock));
    EXPECT_EQ(againBlock->Compare(block.Get()), 0);
    KDKPtr<KOMMultimediaObject> againMedia =
        AsInterface<KOMMultimediaObject>(againDisplay.Get(), IID_KOMMultimediaObject);
    KMSMultimediaClip* againClip = nullptr;
    ASSERT_TRUE(againMedia.IsValid() && againMedia->GetClip(&againClip));
    EXPECT_EQ(againClip->GetKind(), static_cast<int32_t>(KMS_MEDIA_QUESTION));

    againMedia.Release();
    againDisplay.Release();
    reopened.Release();
    ink.Release();
    media.Release();
    display.Release();
    document.Release();
    loaded.Release();
    serializer.Release();
    manager.Release();
    core.Stop();
}

}  // namespace
