// The installed list written and read again, its malformed entries, and the suite's title taken
// from the installed components.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "KCMInstalledList.h"
#include "ModelTest.h"
#include "kpl/text.h"

namespace {

class InstalledListTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        folder = std::filesystem::temp_directory_path() / ("kcm_list_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder);
        ModelTest::TearDown();
    }
    std::u16string Path(const std::filesystem::path& relative) const { return kpl::FromUtf8((folder / relative).string()); }
    std::filesystem::path folder;
};

TEST_F(InstalledListTest, WrittenAndReadAgain)
{
    const KCMInstalledFiles files = {
        {u"b", {u"install/bin/tool", u"system/b.so"}},
        {u"B", {u"install/x"}},
        {u"a", {u"installer/keep", u"bin/install/y"}},
    };
    ASSERT_TRUE(KCMWriteInstalledComponents(kpl::FromUtf8(folder.string()), files));
    const std::filesystem::path file = folder / "system" / "plugincatalog" / "installed" / "installed_components.xml";
    ASSERT_TRUE(std::filesystem::exists(file));

    KCMInstalledFiles read;
    ASSERT_TRUE(KCMReadInstalledComponentsFile(Path(file).c_str(), read));
    const KCMInstalledFiles expected = {
        {u"B", {u"x"}},
        {u"a", {u"installer/keep", u"bin/install/y"}},
        {u"b", {u"bin/tool", u"system/b.so"}},
    };
    EXPECT_EQ(read, expected);

    // Components in ordinal order of their names in the file.
    KDKPtr<KOSIO> stream;
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    ASSERT_TRUE(KDKIOFactory->CreateFileIO(&stream) && stream->Open(Path(file).c_str(), 1));
    ASSERT_TRUE(KDKXMLFactory->CreateDocument(&document) && document->Load(stream.Get()));
    stream->Close();
    ASSERT_TRUE(document->GetDocumentElement(&root));
    std::vector<std::u16string> names;
    for (const auto& component : KDKXMLChildElementList(root.Get())) {
        std::u16string name;
        KDKXMLGetAttribute(component.Get(), u"NAME", name);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"B", u"a", u"b"}));
    std::u16string version;
    EXPECT_TRUE(KDKXMLGetAttribute(root.Get(), u"VERSION", version));
    EXPECT_EQ(version, u"1.0");

    // A shorter list written over a longer one reads back alone.
    ASSERT_TRUE(KCMWriteInstalledComponents(kpl::FromUtf8(folder.string()), {{u"c", {u"z"}}}));
    read.clear();
    ASSERT_TRUE(KCMReadInstalledComponentsFile(Path(file).c_str(), read));
    EXPECT_EQ(read, (KCMInstalledFiles{{u"c", {u"z"}}}));
}

TEST_F(InstalledListTest, EntriesThatAreSkipped)
{
    std::ofstream(folder / "list.xml") << "<?xml version=\"1.0\"?>\n<INSTALLED_SOFTWARE>"
                                          "<COMPONENT><FILE LOCATION=\"nameless\"/></COMPONENT>"
                                          "<COMPONENT NAME=\"empty\"><FILE/></COMPONENT>"
                                          "<OTHER NAME=\"other\"><FILE LOCATION=\"o\"/></OTHER>"
                                          "<COMPONENT NAME=\"kept\"><FILE/><FILE LOCATION=\"k\"/><DIR LOCATION=\"d\"/></COMPONENT>"
                                          "</INSTALLED_SOFTWARE>";
    KCMInstalledFiles read = {{u"empty", {u"before"}}, {u"kept", {u"old"}}};
    ASSERT_TRUE(KCMReadInstalledComponentsFile(Path("list.xml").c_str(), read));
    EXPECT_EQ(read, (KCMInstalledFiles{{u"empty", {u"before"}}, {u"kept", {u"k"}}}));

    // Missing, malformed or other documents leave the map as it was.
    std::ofstream(folder / "other.xml") << "<SOFTWARE><COMPONENT NAME=\"x\"><FILE LOCATION=\"y\"/></COMPONENT></SOFTWARE>";
    std::ofstream(folder / "broken.xml") << "<INSTALLED_SOFTWARE><COMPONENT NAME=\"x\">";
    for (const char* name : {"other.xml", "broken.xml", "missing.xml"}) {
        EXPECT_FALSE(KCMReadInstalledComponentsFile(Path(name).c_str(), read)) << name;
        EXPECT_EQ(read.size(), 2u) << name;
    }
}

TEST_F(InstalledListTest, SuiteTitleFromGroupComponents)
{
    const std::u16string group = u"<IMPLEMENTATION><OS VALUE=\"Linux\"><OSVERSION VALUE=\"0,0,0,0\"/></OS>"
                                 u"<DEPENDENCY ACTION=\"INSTALL\"/><DEPENDENCY ACTION=\"GROUP\"/></IMPLEMENTATION>";
    const std::u16string plain = u"<IMPLEMENTATION><OS VALUE=\"Linux\"><OSVERSION VALUE=\"0,0,0,0\"/></OS>"
                                 u"<DEPENDENCY ACTION=\"INSTALL\"/></IMPLEMENTATION>";
    auto component = [&](const char16_t* abstract, const std::u16string& body) {
        return Component(Package(u"C", u"1,0,0,0", std::u16string(u"<ABSTRACT>") + abstract + u"</ABSTRACT>" + body),
                         nullptr, KCM_STATE_INSTALLED);
    };
    KDKPtr<KCMComponentImpl> suite = component(u"(KavraSuite 5) the classroom suite", group);
    KDKPtr<KCMComponentImpl> notGroup = component(u"(Tools) not a group", plain);
    KDKPtr<KCMComponentImpl> unclosed = component(u"(Open title", group);
    KDKPtr<KCMComponentImpl> later = component(u"x (Late)", group);
    EXPECT_EQ(KCMSuiteTitle(List({suite.Get(), notGroup.Get(), unclosed.Get(), later.Get()}).Get()), u"KavraSuite 5");
    EXPECT_EQ(KCMSuiteTitle(List({notGroup.Get()}).Get()), u"");
    KDKPtr<KCMComponentImpl> second = component(u"(Second)", group);
    EXPECT_EQ(KCMSuiteTitle(List({suite.Get(), second.Get()}).Get()), u"Second");
}

} // namespace
