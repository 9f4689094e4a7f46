// Device settings in the registry store: what a persistent device writes comes back in the next
// run, a device that is not persistent leaves no key, and new virtual devices are numbered on.
#include "KCSRegistryUtil.h"
#include "DeviceTest.h"
#include "kpl/registry.h"

namespace {

class DeviceSettingsTest : public DeviceTest {
protected:
    static bool Stored(const std::u16string& path) { return KCSOpenKey(path, false).IsValid(); }
    static std::vector<KOS_POINTF> Triangle() { return {{0, 0}, {40, 0}, {0, 30}}; }
    // Every notice cast on the device so far has been handled by the manager (which saves).
    static void Settle(KCSDevice* device) { EventLog(SourceOf(device).Get()).Drain(); }
};

TEST_F(DeviceSettingsTest, APersistentVirtualDeviceComesBackWithShapeNameAndParentLink)
{
    const uint32_t persistent = KCS_STYLE_OFFERED | KCS_STYLE_PERSISTENT;
    {
        KDKPtr<KCSDevice> parent = Virtual(8, 300, 100, persistent);
        KDKPtr<KCSDevice> device = Virtual(7, 100, 100, persistent);
        KDKPtr<KOSShape> triangle;
        auto points = Triangle();
        ASSERT_TRUE(KDKGeometryFactory->CreatePolygonShape(points.data(), 3, Translation(1, 2).Get(), &triangle));
        device->SetShape(triangle.Get());
        device->SetName(u"Right half");
        ASSERT_TRUE(device->SetParent(parent.Get(), KCS_REL_INPUT, Translation(150, 0).Get()));
        Settle(device.Get());
        EXPECT_TRUE(Stored(u"KCS\\Device\\Virtual\\0x00000007-0x00000000\\Parent"));
        EXPECT_TRUE(Stored(u"KCS\\Device\\Virtual\\0x00000008-0x00000000"));
    }
    Restart();
    KDKPtr<KCSDevice> device = Virtual(7, 1, 1, persistent);
    KDKPtr<KOSString> name;
    ASSERT_TRUE(device->GetName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Right half");
    KDKPtr<KOSShape> shape, expected;
    auto points = Triangle();
    KDKGeometryFactory->CreatePolygonShape(points.data(), 3, Translation(1, 2).Get(), &expected);
    ASSERT_TRUE(device->GetShape(&shape));
    EXPECT_EQ(shape->Compare(expected.Get()), 0) << "the stored polygon and its transform";
    KDKPtr<KCSDevice> parent;
    ASSERT_TRUE(device->GetParent(&parent)) << "the stored link made the parent again";
    EXPECT_EQ(parent->GetDeviceID(), 8u);
    EXPECT_EQ(device->GetRelationship(), KCS_REL_INPUT);
    KDKPtr<KOSTransform> placement;
    ASSERT_TRUE(device->GetTransform(&placement));
    EXPECT_EQ(placement->GetTranslateX(), 150.0);
}

TEST_F(DeviceSettingsTest, ARealDeviceKeepsItsMountingStyleAndSurface)
{
    {
        KDKPtr<KCSDevice> device;
        ASSERT_TRUE(factory->CreateDevice(0x00010002, 5, 0, &device));
        KDKPtr<KCSSimpleDevice> simple;
        ASSERT_TRUE(device->QueryInterface(&IID_KCSSimpleDevice, reinterpret_cast<void**>(&simple)));
        KDKPtr<KCSDeviceClass> cls;
        KDKPtr<KOSArray> styles;
        ASSERT_TRUE(device->GetDeviceClass(&cls) && cls->GetMountingStyles(&styles, 1));
        ASSERT_EQ(styles->GetCount(), 2u);
        KOSInterface* left = nullptr;
        styles->GetAt(1, &left);
        EXPECT_TRUE(simple->SetMountingStyle(static_cast<KCSMountingStyle*>(left)));
        device->SetShape(Rect(0, 0, 96, 48).Get());
        Settle(device.Get());
        EXPECT_TRUE(Stored(u"KCS\\Device\\Simple\\0x00010002-0x00000005-0x00000000\\Mounting Style"));
    }
    Restart();
    EXPECT_TRUE(manager->IsInitialized()) << "a real device was stored in an earlier run";
    KDKPtr<KCSDevice> device;
    ASSERT_TRUE(factory->CreateDevice(0x00010002, 5, 0, &device));
    KDKPtr<KCSSimpleDevice> simple;
    ASSERT_TRUE(device->QueryInterface(&IID_KCSSimpleDevice, reinterpret_cast<void**>(&simple)));
    KDKPtr<KCSMountingStyle> style;
    KDKPtr<KOSString> name;
    ASSERT_TRUE(simple->GetMountingStyle(&style) && style->GetName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Left");
    KDKPtr<KOSShape> shape;
    ASSERT_TRUE(device->GetShape(&shape));
    EXPECT_EQ(shape->Compare(Rect(0, 0, 96, 48).Get()), 0);
}

TEST_F(DeviceSettingsTest, ADeviceThatIsNotPersistentDeletesItsKey)
{
    KDKPtr<KCSDevice> device = Virtual(9, 10, 10, KCS_STYLE_OFFERED | KCS_STYLE_PERSISTENT);
    EXPECT_TRUE(Stored(u"KCS\\Device\\Virtual\\0x00000009-0x00000000"));
    device->ModifyStyle(KCS_STYLE_PERSISTENT, 0);
    Settle(device.Get());
    EXPECT_FALSE(Stored(u"KCS\\Device\\Virtual\\0x00000009-0x00000000"));
}

TEST_F(DeviceSettingsTest, NewVirtualDevicesAreNumberedOnAcrossRuns)
{
    std::vector<uint32_t> ids;
    {
        KDKPtr<KCSDevice> a = Virtual(0xFFFFFFFF, 10, 10);
        KDKPtr<KCSDevice> b = Virtual(0xFFFFFFFF, 10, 10);
        ids = {a->GetDeviceID(), b->GetDeviceID()};
    }
    Restart();
    KDKPtr<KCSDevice> c = Virtual(0xFFFFFFFF, 10, 10);
    ids.push_back(c->GetDeviceID());
    EXPECT_EQ(ids, (std::vector<uint32_t>{ids[0], ids[0] + 1, ids[0] + 2}));

    // Without a store the ids count on from the largest listed one rather than all being 0.
    KDKPtr<KCSDevice> d = Virtual(40, 10, 10);
    ASSERT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, "/dev/null/machine.db"), kpl::ERROR_SUCCESS);
    KDKPtr<KCSDevice> e = Virtual(0xFFFFFFFF, 10, 10);
    kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, s_install->Install() + "/var/registry.db");
    EXPECT_EQ(e->GetDeviceID(), 41u);
    EXPECT_NE(e.Get(), d.Get());
}

TEST_F(DeviceSettingsTest, AStoredPolygonShorterThanItsCountIsNotRead)
{
    {
        KDKPtr<KOSRegistry> key = KCSOpenKey(u"KCS\\Device\\Virtual\\0x0000000B-0x00000000\\Shape", true);
        ASSERT_TRUE(key.IsValid());
        KCSWriteU32(key.Get(), u"Type", KOS_SHAPE_POLYGON);
        KCSWriteU32(key.Get(), u"Size", 5);
        const KOS_POINTF one{1, 1};
        KCSWriteBytes(key.Get(), u"Points", &one, sizeof one);
    }
    KDKPtr<KCSDevice> device = Virtual(11, 20, 20, KCS_STYLE_OFFERED | KCS_STYLE_PERSISTENT);
    KDKPtr<KOSShape> shape;
    ASSERT_TRUE(device->GetShape(&shape));
    EXPECT_EQ(shape->Compare(Rect(0, 0, 20, 20).Get()), 0) << "the creator's shape stays";
}

} // namespace

namespace {

TEST_F(DeviceSettingsTest, ModifyStyleWithAllBitsReReadsTheStoredParentLinkAndRefuses)
{
    const uint32_t persistent = KCS_STYLE_OFFERED | KCS_STYLE_PERSISTENT;
    KDKPtr<KCSDevice> parent = Virtual(13, 100, 100, persistent);
    KDKPtr<KCSDevice> device = Virtual(12, 10, 10, persistent);
    Settle(device.Get());
    {
        KDKPtr<KOSRegistry> link = KCSOpenKey(u"KCS\\Device\\Virtual\\0x0000000C-0x00000000\\Parent", true);
        ASSERT_TRUE(link.IsValid());
        KCSWriteU32(link.Get(), u"ProductID", 0xFFFFFFFF);
        KCSWriteU32(link.Get(), u"DeviceID", 13);
        KCSWriteU32(link.Get(), u"NetID", 0);
        KCSWriteU32(link.Get(), u"Relationship", KCS_REL_INPUT);
        KCSWriteMatrix(link.Get(), u"Transform", Translation(3, 4).Get());
    }
    EXPECT_FALSE(device->ModifyStyle(0xFFFFFFFF, 0xFFFFFFFF));
    KDKPtr<KCSDevice> found;
    ASSERT_TRUE(device->GetParent(&found));
    EXPECT_EQ(found.Get(), parent.Get());
    EXPECT_EQ(device->GetRelationship(), KCS_REL_INPUT);
}

} // namespace
