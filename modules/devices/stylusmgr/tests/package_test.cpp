// Device packages: device.xml read into classes, mounting styles and pens, and the packages of
// the install's devices folder made into devices.
#include "DeviceTest.h"
#include "KCSDeviceClassImpl.h"
#include "KCSDeviceParser.h"
#include "kdk/KDKXML.h"

namespace {

class DevicePackageTest : public DeviceTest {
protected:
    // Reads a device.xml text as the package reader reads the entry; false when it is invalid.
    static bool Read(const char16_t* xml, KCSDeviceParser& package)
    {
        KDKPtr<KOSXMLDocument> document;
        if (!KDKXMLFromString(xml, &document)) return false;
        return package.ReadDocument(document.Get(), nullptr);
    }
    static KCSMountingStyle* StyleAt(KCSDeviceParser& package, uint32_t index)
    {
        KOSInterface* item = nullptr;
        package.mountingStyles->GetAt(index, &item);
        return static_cast<KCSMountingStyle*>(item);
    }
};

#define DEVICE_OPEN u"<DEVICE PRODUCTID=\"0x00010002\" STYLE=\"0x2\" NAME=\"Board\">"
#define ONE_STYLE(attributes, rects) \
    u"<MOUNTINGSTYLES><MOUNTINGSTYLE NAME=\"M\" ALIGNMENT=\"0x11\" " attributes "><SURFACESHAPES>" rects \
    u"</SURFACESHAPES></MOUNTINGSTYLE></MOUNTINGSTYLES>"
#define TRANSFORM_IDENTITY u"TRANSFORM=\"1,0,0,0,1,0,0,0,1\""

TEST_F(DevicePackageTest, DeviceDocuments)
{
    struct Case {
        const char* what;
        const char16_t* xml;
        bool valid;
        std::function<void(KCSDeviceParser&)> check;
    } const cases[] = {
        {"product id with 0x", DEVICE_OPEN u"</DEVICE>", true,
         [](KCSDeviceParser& p) { EXPECT_EQ(p.productIdRead, 0x00010002u); }},
        {"product id without 0x", u"<DEVICE PRODUCTID=\"00010002\" STYLE=\"2\" NAME=\"Board\"/>", true,
         [](KCSDeviceParser& p) {
             EXPECT_EQ(p.productIdRead, 0x00010002u);
             EXPECT_EQ(p.style, 2u);
         }},
        {"no NAME", u"<DEVICE PRODUCTID=\"1\" STYLE=\"2\"/>", false, nullptr},
        {"root other than DEVICE", u"<PACKAGE PRODUCTID=\"1\" STYLE=\"2\" NAME=\"x\"/>", false, nullptr},
        {"description in CDATA", DEVICE_OPEN u"<DESCRIPTION><![CDATA[A <b>board</b>]]></DESCRIPTION></DEVICE>", true,
         [](KCSDeviceParser& p) { EXPECT_EQ(p.description, u"A <b>board</b>"); }},
        {"description as plain text", DEVICE_OPEN u"<DESCRIPTION>A board</DESCRIPTION></DEVICE>", false, nullptr},
        {"sizes from the surfaces",
         DEVICE_OPEN ONE_STYLE(TRANSFORM_IDENTITY, u"<RECT TOPLEFT=\"0,0\" BOTTOMRIGHT=\"100,50\"/>"
                                                   u"<RECT TOPLEFT=\"0,0\" BOTTOMRIGHT=\"200,80\"/>") u"</DEVICE>",
         true,
         [](KCSDeviceParser& p) {
             KCS_SIZEF minimum{}, maximum{};
             StyleAt(p, 0)->GetMinimumSize(&minimum);
             StyleAt(p, 0)->GetMaximumSize(&maximum);
             EXPECT_EQ(minimum.width, 100);
             EXPECT_EQ(minimum.height, 50);
             EXPECT_EQ(maximum.width, 200);
             EXPECT_EQ(maximum.height, 80);
         }},
        {"second RECT is the default surface",
         DEVICE_OPEN ONE_STYLE(TRANSFORM_IDENTITY, u"<RECT TOPLEFT=\"0,0\" BOTTOMRIGHT=\"100,50\"/>"
                                                   u"<RECT TOPLEFT=\"0,0\" BOTTOMRIGHT=\"200,80\" DEFAULT=\"true\"/>")
             u"</DEVICE>",
         true,
         [](KCSDeviceParser& p) {
             KDKPtr<KOSShape> current;
             ASSERT_TRUE(StyleAt(p, 0)->GetSurfaceShape(&current));
             EXPECT_EQ(current->Compare(Rect(0, 0, 200, 80).Get()), 0);
         }},
        {"transform by rows", DEVICE_OPEN ONE_STYLE(u"TRANSFORM=\"1,0,5,0,1,7,0,0,1\"", u"<RECT TOPLEFT=\"0,0\" BOTTOMRIGHT=\"9,9\"/>") u"</DEVICE>",
         true,
         [](KCSDeviceParser& p) {
             KDKPtr<KOSTransform> t;
             ASSERT_TRUE(StyleAt(p, 0)->GetTransform(&t));
             double m[6];
             t->GetMatrix(m);
             EXPECT_EQ(std::vector<double>(m, m + 6), (std::vector<double>{1, 0, 5, 0, 1, 7}));
         }},
        {"mounting style without TRANSFORM fails its section", DEVICE_OPEN ONE_STYLE(u"", u"<RECT TOPLEFT=\"0,0\" BOTTOMRIGHT=\"9,9\"/>") u"</DEVICE>",
         false, nullptr},
        {"default counts only the mounting styles made",
         DEVICE_OPEN u"<MOUNTINGSTYLES><MOUNTINGSTYLE NAME=\"Broken\" ALIGNMENT=\"1\"/>"
                     u"<MOUNTINGSTYLE NAME=\"Good\" ALIGNMENT=\"1\" " TRANSFORM_IDENTITY u" DEFAULT=\"true\"><SURFACESHAPES>"
                     u"<RECT TOPLEFT=\"0,0\" BOTTOMRIGHT=\"9,9\"/></SURFACESHAPES></MOUNTINGSTYLE></MOUNTINGSTYLES></DEVICE>",
         true,
         [](KCSDeviceParser& p) {
             ASSERT_EQ(p.mountingStyles->GetCount(), 1u);
             EXPECT_EQ(p.defaultMountingStyle, 0u) << "names the one style there is";
         }},
        {"first pen without PENID, last one valid",
         DEVICE_OPEN u"<PENS><STYLUS STYLE=\"8\" COLOR=\"FF\" WIDTH=\"0.1\"/>"
                     u"<ERASER PENID=\"4\" STYLE=\"8\" WIDTH=\"0.5\"/></PENS></DEVICE>",
         true,
         [](KCSDeviceParser& p) {
             ASSERT_EQ(p.pens->GetCount(), 1u);
             KOSInterface* item = nullptr;
             p.pens->GetAt(0, &item);
             auto* pen = static_cast<KCSPen*>(item);
             EXPECT_EQ(pen->GetKind(), KCS_PEN_ERASER);
             EXPECT_EQ(pen->GetStyle(), 0x8u | KCS_PEN_STYLE_DIRECT) << "net id 0 marks the pen direct";
         }},
        {"last pen invalid", DEVICE_OPEN u"<PENS><PEN PENID=\"1\" STYLE=\"0\"/><STYLUS PENID=\"2\" STYLE=\"0\"/></PENS></DEVICE>",
         false, nullptr},
        {"images skipped without graphics",
         DEVICE_OPEN u"<FORM><SHAPE TYPE=\"RECT\"><RECT TOPLEFT=\"0,0\" BOTTOMRIGHT=\"30,2\"/></SHAPE>"
                     u"<IMAGES><IMAGE NAME=\"icon\" FILE=\"missing.png\"/></IMAGES></FORM></DEVICE>",
         true,
         [](KCSDeviceParser& p) {
             EXPECT_TRUE(p.form.IsValid());
             EXPECT_FALSE(p.icon.IsValid());
         }},
        {"form shape other than RECT", DEVICE_OPEN u"<FORM><SHAPE TYPE=\"ELLIPSE\"><RECT TOPLEFT=\"0,0\" BOTTOMRIGHT=\"1,1\"/></SHAPE></FORM></DEVICE>",
         false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KCSDeviceParser package(0x00010002, 0);
        ASSERT_EQ(Read(c.xml, package), c.valid);
        if (c.check) c.check(package);
    }
}

TEST_F(DevicePackageTest, TheInstalledPackageMakesOneDevicePerProductAndIds)
{
    KDKPtr<KCSDevice> first, second, other;
    ASSERT_TRUE(factory->CreateDevice(0x00010002, 3, 0, &first));
    ASSERT_TRUE(factory->CreateDevice(0x00010002, 3, 0, &second));
    EXPECT_EQ(first.Get(), second.Get());
    ASSERT_TRUE(factory->CreateDevice(0x00010002, 4, 0, &other));
    EXPECT_NE(first.Get(), other.Get());
    EXPECT_EQ(first->GetStyle() & ~KCS_STYLE_CONNECTED, KCS_STYLE_OFFERED | KCS_STYLE_DIRECT | KCS_STYLE_PERSISTENT);

    KDKPtr<KCSDeviceClass> a, b;
    ASSERT_TRUE(first->GetDeviceClass(&a) && other->GetDeviceClass(&b));
    EXPECT_EQ(a.Get(), b.Get()) << "the product's class is shared";
    KDKPtr<KOSArray> classPens;
    ASSERT_TRUE(a->GetPens(&classPens, 1));
    EXPECT_EQ(classPens->GetCount(), 5u);
    KGSImage* icon = nullptr;
    EXPECT_FALSE(a->GetIconImage(&icon)) << "no graphics system in this process";
    KDKPtr<KOSString> name;
    ASSERT_TRUE(first->GetName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Capture Bar (#00000003)");

    // The default surface of the default mounting style, the form centred along its top edge.
    KDKPtr<KOSShape> shape;
    ASSERT_TRUE(first->GetShape(&shape));
    EXPECT_EQ(shape->Compare(Rect(0, 0, 72, 48).Get()), 0);

    KDKPtr<KCSDevice> none;
    EXPECT_FALSE(factory->CreateDevice(0x0BADBAD0, 1, 0, &none)) << "no package, no device";
    EXPECT_FALSE(none.IsValid());
}

TEST_F(DevicePackageTest, MountingStylesCompareAndCloneByValue)
{
    KDKPtr<KOSArray> shapes;
    KDKObjectFactory->CreateArray(&shapes);
    shapes->Add(Rect(0, 0, 10, 10).Get());
    shapes->Add(Rect(0, 0, 20, 20).Get());
    KDKPtr<KCSMountingStyle> a, b, c;
    ASSERT_TRUE(factory->CreateMountingStyle(u"A", 0x11, Translation(1, 1).Get(), shapes.Get(), 1, 0, 0, 0, 0, &a, 1));
    ASSERT_TRUE(factory->CreateMountingStyle(u"B", 0x11, Translation(1, 1).Get(), shapes.Get(), 1, 0, 0, 0, 0, &b, 1));
    ASSERT_TRUE(factory->CreateMountingStyle(u"A", 0x12, Translation(1, 1).Get(), shapes.Get(), 1, 0, 0, 0, 0, &c, 1));
    EXPECT_EQ(a->Compare(b.Get()), 0) << "the name is not compared";
    EXPECT_NE(a->Compare(c.Get()), 0);
    EXPECT_NE(a->Compare(Rect(0, 0, 1, 1).Get()), 0);
    KDKPtr<KOSObject> copy;
    ASSERT_TRUE(a->Clone(&copy));
    EXPECT_EQ(a->Compare(copy.Get()), 0) << "the copy keeps the current surface";
}

} // namespace
