// The quiz codec module in a core started the way a program starts it: activated with the
// object model, it files its "zip" serializer while it runs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kpl/text.h"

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
    serializer.Release();
    manager.Release();
    core.Stop();
}

}  // namespace
