// The flipchart module in a core started the way a program starts it: activated with the object
// model, it files its "flipchart" serializer, which reads a flipchart into a notebook.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "CoreTestHelpers.h"
#include "FlipchartWriter.h"
#include "HeadlessTestCore.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/text.h"

using namespace flipchart;

namespace {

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
    documents.Release();
    objects.Release();
    serializer.Release();
    manager.Release();
    core.Stop();
}

} // namespace
