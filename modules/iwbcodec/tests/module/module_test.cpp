// The IWB module in a core started the way a program starts it: a program that wants serializers
// activates it with the object model and finds "iwb"; made by hand without the serializer manager
// it cannot start and holds nothing of the core's.
#include <gtest/gtest.h>

#include <string>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "SerializerModuleChecks.h"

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
