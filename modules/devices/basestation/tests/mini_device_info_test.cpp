// The device information reader: PRODUCTID read bounded, NAME required, the icon among the
// images of the FORMs, and the package found by its product id.
#include <string>

#include "HubModuleTest.h"
#include "KDKMiniDeviceInfo.h"
#include "kdk/KDKXML.h"
#include "kpl/text.h"

namespace {

class MiniDeviceInfoTest : public HubModuleTest {
protected:
    static std::u16string DevicesFolder()
    {
        const std::string path = hubModuleCore.install->Install() + "/devices/";
        return std::u16string(path.begin(), path.end());
    }
    // Writes a package of one device.xml into the install's devices folder.
    static void WritePackage(const std::u16string& file, const std::string& xml)
    {
        KDKPtr<KOSZipFileIO> zip;
        uint32_t written = 0;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open((DevicesFolder() + file).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(zip->OpenEntry(u"device.xml"));
        ASSERT_TRUE(zip->Write(xml.data(), 1, static_cast<uint32_t>(xml.size()), &written));
        zip->CloseEntry();
        zip->Close();
    }
};

TEST_F(MiniDeviceInfoTest, ProductIdsAreReadFromTheirFirst31Characters)
{
    const std::u16string zeros(29, u'0');
    struct Case {
        std::u16string text;
        uint32_t value;
    } const cases[] = {
        {u"0x01040001", 0x01040001},
        {u"00030001", 0x00030001},
        {u"0X1f", 0x1f},
        {u"12zz34", 0x12},
        {u"", 0},
        {u"zz", 0},
        {u"0x" + std::u16string(40, u'F'), 0xFFFFFFFF},
        // Digits past the 31st are not read: "0x", 29 zeros, then digits.
        {u"0x" + zeros + u"ABCDEF", 0},
        {u"0x" + std::u16string(21, u'0') + u"12345678" + u"9", 0x12345678},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KDKMiniDeviceInfo::ParseProductId(c.text.c_str()), c.value) << kpl::ToUtf8(c.text);
}

TEST_F(MiniDeviceInfoTest, DeviceDocuments)
{
    // The staged hub package holds device.xml and icon.png.
    KDKPtr<KOSZipFileIO> zip;
    ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
    ASSERT_TRUE(zip->Open((DevicesFolder() + u"0x01010002.zip").c_str(), KOS_IO_READ));
    const std::u16string longId = u"0x" + std::u16string(60, u'0') + u"1";
    struct Case {
        const char* what;
        std::u16string xml;
        bool valid;
        uint32_t productId;
        const char16_t* name;
        bool icon;
    } const cases[] = {
        {"name and product", u"<DEVICE PRODUCTID=\"0x01040001\" NAME=\"Camera\"/>", true, 0x01040001, u"Camera", false},
        {"a product other than asked", u"<DEVICE PRODUCTID=\"7\" NAME=\"Seven\"/>", true, 7, u"Seven", false},
        {"no PRODUCTID", u"<DEVICE NAME=\"Camera\"/>", false, 0, u"", false},
        {"no NAME", u"<DEVICE PRODUCTID=\"1\"/>", false, 1, u"", false},
        {"root other than DEVICE", u"<PACKAGE PRODUCTID=\"1\" NAME=\"x\"/>", false, 0, u"", false},
        {"a PRODUCTID longer than 31 characters", u"<DEVICE PRODUCTID=\"" + longId + u"\" NAME=\"Long\"/>", true, 0,
         u"Long", false},
        {"the icon of a FORM",
         u"<DEVICE PRODUCTID=\"1\" NAME=\"n\"><FORM><IMAGES><IMAGE NAME=\"icon\" FILE=\"icon.png\"/></IMAGES></FORM>"
         u"</DEVICE>",
         true, 1, u"n", true},
        {"an image whose entry is missing",
         u"<DEVICE PRODUCTID=\"1\" NAME=\"n\"><FORM><IMAGES><IMAGE NAME=\"display\" FILE=\"none.png\"/></IMAGES>"
         u"</FORM></DEVICE>",
         true, 1, u"n", false},
        {"two icons",
         u"<DEVICE PRODUCTID=\"1\" NAME=\"n\"><FORM><IMAGES><IMAGE NAME=\"icon\" FILE=\"icon.png\"/>"
         u"<IMAGE NAME=\"icon\" FILE=\"icon.png\"/></IMAGES></FORM></DEVICE>",
         false, 1, u"n", true},
        {"IMAGES outside a FORM",
         u"<DEVICE PRODUCTID=\"1\" NAME=\"n\"><IMAGES><IMAGE NAME=\"icon\" FILE=\"icon.png\"/></IMAGES></DEVICE>", true,
         1, u"n", false},
        {"an IMAGE without FILE",
         u"<DEVICE PRODUCTID=\"1\" NAME=\"n\"><FORM><IMAGES><IMAGE NAME=\"icon\"/></IMAGES></FORM></DEVICE>", false, 1,
         u"n", false},
        {"an icon that does not decode",
         u"<DEVICE PRODUCTID=\"1\" NAME=\"n\"><FORM><IMAGES><IMAGE NAME=\"icon\" FILE=\"device.xml\"/></IMAGES>"
         u"</FORM></DEVICE>",
         false, 1, u"n", false},
    };
    for (const Case& c : cases) {
        KDKPtr<KOSXMLDocument> document;
        ASSERT_TRUE(KDKXMLFromString(c.xml.c_str(), &document)) << c.what;
        KDKPtr<KDKMiniDeviceInfo> info;
        info.Attach(KDKMiniDeviceInfo::CreateEmpty());
        EXPECT_EQ(info->ReadDocument(document.Get(), zip.Get()), c.valid) << c.what;
        EXPECT_EQ(info->productId, c.productId) << c.what;
        EXPECT_EQ(Text(info->name.Get()), c.name) << c.what;
        EXPECT_EQ(info->icon.IsValid(), c.icon) << c.what;
    }
}

TEST_F(MiniDeviceInfoTest, ThePackageIsFoundByItsUpperCaseProductIdAndAMissingOneFails)
{
    WritePackage(u"0x0102ABCD.zip", "<DEVICE PRODUCTID=\"0x0102ABCD\" NAME=\"Upper\"/>");
    WritePackage(u"0x0102abce.zip", "<DEVICE PRODUCTID=\"0x0102ABCE\" NAME=\"Lower\"/>");
    KDKMiniDeviceInfo* info = nullptr;
    ASSERT_TRUE(KDKMiniDeviceInfo::Create(hubModuleCore.root, 0x0102ABCD, &info));
    EXPECT_EQ(Text(info->name.Get()), u"Upper");
    info->Release();
    info = nullptr;
    EXPECT_FALSE(KDKMiniDeviceInfo::Create(hubModuleCore.root, 0x0102ABCE, &info));
    EXPECT_FALSE(KDKMiniDeviceInfo::Create(hubModuleCore.root, 0x0BADF00D, &info));
    EXPECT_EQ(info, nullptr);
}

} // namespace
