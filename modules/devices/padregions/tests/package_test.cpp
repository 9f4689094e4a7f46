// Control panel packages loaded by the manager: what a manifest makes, which packages are
// skipped, where handler libraries may come from, and what a region's pen-up runs.
#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "PanelTest.h"
#include "kce/KCECommandManager.h"
#include "kos/KOSIO.h"
#include "kpl/text.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A command manager that records the commands it runs.
class RecordingCommands final : public KCECommandManager {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (id != nullptr && (*id == IID_KCECommandManager || *id == IID_KOSInterface)) {
            *out = static_cast<KCECommandManager*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }
    bool RegisterCommand(const char16_t*, KCECommandCallback*) override { return false; }
    bool UnregisterCommand(const char16_t*) override { return true; }
    bool GetCommands(KOSList**) override { return false; }
    bool ExecuteCommandFile(const char16_t*) override { return false; }
    bool ExecuteCommand(const char16_t* name, KOSXMLElement* command) override
    {
        KDKPtr<KOSString> value;
        std::string text = kpl::ToUtf8(name);
        if (command != nullptr && command->GetAttribute(u"VALUE", &value) && value.IsValid())
            text += "=" + kpl::ToUtf8(value->GetBuffer());
        std::lock_guard lock(m_lock);
        m_run.push_back(text);
        return true;
    }
    std::vector<std::string> Run()
    {
        std::lock_guard lock(m_lock);
        return m_run;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_run;
};

class PackageTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        folder = fs::path(::testing::TempDir()) / ("padregions_" + std::to_string(getpid()) + "_" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "padregions");
        MakeManager();
    }
    void TearDown() override
    {
        PanelTest::TearDown();
        fs::remove_all(folder);
    }
    std::string Folder() const { return (folder / "padregions").string(); }

    // A package of `manifest` and the two images it names ("icon.png", "display.png").
    void WritePackage(const std::string& file, const std::string& manifest, bool withManifest = true)
    {
        const std::string png = ReadFile(std::string(KAVRA_PANEL_IMAGES) + "/point.png");
        ASSERT_FALSE(png.empty());
        KDKPtr<KOSZipFileIO> zip;
        uint32_t written = 0;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(kpl::FromUtf8(Folder() + "/" + file).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        const std::pair<const char16_t*, const std::string*> entries[] = {
            {u"manifest.xml", &manifest}, {u"icon.png", &png}, {u"display.png", &png}};
        for (const auto& [name, data] : entries) {
            if (!withManifest && name == std::u16string(u"manifest.xml")) continue;
            ASSERT_TRUE(zip->OpenEntry(name));
            ASSERT_TRUE(zip->Write(data->data(), 1, static_cast<uint32_t>(data->size()), &written));
            zip->CloseEntry();
        }
        zip->Close();
    }
    // A manifest with the panel's attributes and `body` inside CPANEL.
    static std::string Manifest(const std::string& sysname, const std::string& style, const std::string& body)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CPANEL NAME=\"Panel " + sysname + "\" SYSNAME=\"" + sysname +
               "\" STYLE=\"" + style + "\">\n<IMAGES ICON=\"icon.png\" DISPLAY=\"display.png\"/>\n"
               "<FORM SHAPE=\"RECT\" TOPLEFT=\"10,20\" BOTTOMRIGHT=\"110,70\"/>\n" +
               body + "</CPANEL>\n";
    }
    static std::string Region(const std::string& name, const std::string& corners, const std::string& inner = "")
    {
        return "<REGION SHAPE=\"RECT\" NAME=\"" + name + "\" " + corners + ">" + inner + "</REGION>\n";
    }
    KDKPtr<KCSControlPanel> Panel(const char16_t* name)
    {
        KDKPtr<KCSControlPanel> panel;
        manager->GetControlPanel(name, &panel);
        return panel;
    }
    // The handler library copied into the package folder under `name`.
    void InstallHandler(const fs::path& to) { fs::copy_file(KAVRA_PANEL_TEST_HANDLER, to, fs::copy_options::overwrite_existing); }

    fs::path folder;
};

// The calls the library recorded since the last look (the library as loaded from `path`).
std::string LibraryCalls(const std::string& path)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return "not loaded";
    std::string calls;
    auto read = reinterpret_cast<void (*)(std::string*)>(dlsym(library, "TestHandlerCalls"));
    if (read != nullptr) read(&calls);
    dlclose(library);
    return calls;
}

} // namespace

TEST_F(PackageTest, AManifestMakesItsPanelWithRegionsStyleAndDefaults)
{
    const std::string regions = "<REGIONS>" + Region("A", "TOPLEFT=\"10,20\" BOTTOMRIGHT=\"60,70\"") +
                                Region("CHECK", "TOPLEFT=\"10,60\" BOTTOMRIGHT=\"20,70\"") + "</REGIONS>\n";
    WritePackage("a.zip", Manifest("plain", "1A", regions + "<FIXED><AT PRODUCTID=\"0x00010002\" TOPLEFT=\"0,0\" BOTTOMRIGHT=\"100,50\"/>"
                                                "<ANY TOPLEFT=\"1,1\" BOTTOMRIGHT=\"2,2\"/></FIXED>\n"));
    WritePackage("b.zip", Manifest("prefixed", "0x1A", ""));
    WritePackage("c.zip", Manifest("letters", "zz", ""));
    WritePackage("d.txt", Manifest("ignored", "1", ""));
    EXPECT_EQ(manager->LoadPackages(Folder()), 3u);
    KDKPtr<KCSControlPanel> plain = Panel(u"plain");
    ASSERT_TRUE(plain.IsValid());
    EXPECT_EQ(plain->GetStyle(), 26u);
    EXPECT_EQ(Panel(u"prefixed")->GetStyle(), 26u);
    EXPECT_EQ(Panel(u"letters")->GetStyle(), 0u);
    EXPECT_FALSE(Panel(u"ignored").IsValid());
    EXPECT_EQ(plain->GetRegionCount(), 2u);
    KGSImage* image = nullptr;
    ASSERT_TRUE(plain->GetDisplayImage(&image));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 32u);
    // The FIXED entry of the board's product places the panel when the board comes.
    KDKPtr<KCSDevice> board = Board();
    EXPECT_TRUE(WaitUntil([&] { return plain->GetInstanceCount(board.Get()) == 1; }, 30));
    EXPECT_EQ(Panel(u"prefixed")->GetInstanceCount(board.Get()), 0u);
}

TEST_F(PackageTest, BrokenPackagesAreSkipped)
{
    const std::string good = Region("A", "TOPLEFT=\"10,20\" BOTTOMRIGHT=\"60,70\"");
    const std::string nameless = "<REGION SHAPE=\"RECT\" TOPLEFT=\"10,20\" BOTTOMRIGHT=\"60,70\"/>\n";
    // A failing region is dropped in first place and fails the package in last place.
    WritePackage("first.zip", Manifest("first", "1", "<REGIONS>" + nameless + good + "</REGIONS>\n"));
    WritePackage("last.zip", Manifest("last", "1", "<REGIONS>" + good + nameless + "</REGIONS>\n"));
    WritePackage("nomanifest.zip", Manifest("nomanifest", "1", ""), false);
    WritePackage("noicon.zip",
                 "<CPANEL NAME=\"x\" SYSNAME=\"noicon\" STYLE=\"1\"><IMAGES DISPLAY=\"display.png\"/></CPANEL>");
    WritePackage("nostyle.zip", "<CPANEL NAME=\"x\" SYSNAME=\"nostyle\"/>");
    WritePackage("root.zip", "<PANEL NAME=\"x\" SYSNAME=\"root\" STYLE=\"1\"/>");
    WritePackage("noform.zip", "<CPANEL NAME=\"x\" SYSNAME=\"noform\" STYLE=\"1\">"
                               "<IMAGES ICON=\"icon.png\" DISPLAY=\"display.png\"/></CPANEL>");
    WritePackage("corner.zip", Manifest("corner", "1", "<FIXED><AT TOPLEFT=\"0,0\"/></FIXED>"));
    WritePackage("noimage.zip", "<CPANEL NAME=\"x\" SYSNAME=\"noimage\" STYLE=\"1\">"
                                "<IMAGES ICON=\"missing.png\" DISPLAY=\"display.png\"/>"
                                "<FORM SHAPE=\"RECT\" TOPLEFT=\"0,0\" BOTTOMRIGHT=\"1,1\"/></CPANEL>");
    EXPECT_EQ(manager->LoadPackages(Folder()), 1u);
    KDKPtr<KCSControlPanel> first = Panel(u"first");
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(first->GetRegionCount(), 1u);
    for (const char16_t* name : {u"last", u"nomanifest", u"noicon", u"nostyle", u"root", u"noform", u"corner", u"noimage"})
        EXPECT_FALSE(Panel(name).IsValid()) << kpl::ToUtf8(name);
}

TEST_F(PackageTest, HandlerLibrariesComeOnlyFromThePackageFolder)
{
    // The same library outside the folder, named by a relative path, an absolute path and a link.
    const fs::path outside = folder / "outside.so";
    InstallHandler(outside);
    fs::create_symlink(outside, folder / "padregions" / "link.so");
    const std::string regions = Region("A", "TOPLEFT=\"10,20\" BOTTOMRIGHT=\"60,70\"") + "</REGIONS>\n";
    WritePackage("relative.zip", Manifest("relative", "1", "<REGIONS HANDLER=\"../outside.so\">" + regions));
    WritePackage("absolute.zip", Manifest("absolute", "1", "<REGIONS HANDLER=\"" + outside.string() + "\">" + regions));
    WritePackage("link.zip", Manifest("link", "1", "<REGIONS HANDLER=\"link.so\">" + regions));
    WritePackage("missing.zip", Manifest("missing", "1", "<REGIONS HANDLER=\"missing.so\">" + regions));
    EXPECT_EQ(manager->LoadPackages(Folder()), 0u);
    EXPECT_EQ(LibraryCalls(fs::canonical(outside).string()), "not loaded");
    for (const char16_t* name : {u"relative", u"absolute", u"link", u"missing"}) EXPECT_FALSE(Panel(name).IsValid());
}

TEST_F(PackageTest, RegionsRunTheirActionsOrTheLibrary)
{
    const fs::path library = folder / "padregions" / "handler.so";
    InstallHandler(library);
    RecordingCommands commands;
    ASSERT_TRUE(KDKRoot->RegisterService(&IID_KCECommandManager, &commands));
    // The service goes with the test, whatever the test's outcome.
    const std::unique_ptr<void, void (*)(void*)> registered(&commands, [](void*) {
        KDKRoot->UnregisterService(&IID_KCECommandManager);
    });
    const std::string actions = "<ACTIONS><COMMAND NAME=\"NextPage\" VALUE=\"1\"/>text<COMMAND NAME=\"Beep\"/></ACTIONS>";
    WritePackage("h.zip", Manifest("handled", "1",
                                   "<REGIONS HANDLER=\"handler.so\">" +
                                       Region("act", "TOPLEFT=\"10,20\" BOTTOMRIGHT=\"60,70\"", actions) +
                                       Region("lib", "TOPLEFT=\"60,20\" BOTTOMRIGHT=\"110,70\"", "<ACTIONS/>") +
                                       "</REGIONS>\n"));
    ASSERT_EQ(manager->LoadPackages(Folder()), 1u);
    const std::string loaded = fs::canonical(library).string();
    KDKPtr<KCSControlPanel> panel = Panel(u"handled");
    ASSERT_TRUE(panel.IsValid());
    KDKPtr<KCSDevice> board = Board();
    const uint32_t id = panel->PlaceOnDevice(board.Get(), 20, 10, 40, 20);
    ASSERT_NE(id, KCS_NO_INSTANCE);
    EXPECT_EQ(LibraryCalls(loaded), "") << "instances are not the library's business";
    KDKPtr<KCSPen> pen = Pen();
    const std::string tail = " " + std::to_string(id);
    // A down and an up in the region with actions: the down goes to the library, the up runs the
    // actions only.
    CastPen(board.Get(), KCS_INPUT_DOWN, pen.Get(), 21, 15);
    CastPen(board.Get(), KCS_INPUT_UP, pen.Get(), 21, 15);
    ASSERT_TRUE(WaitUntil([&] { return commands.Run().size() == 2; }, 30));
    EXPECT_EQ(commands.Run(), (std::vector<std::string>{"NextPage=1", "Beep"}));
    // The region whose actions element is empty sends its up to the library.
    CastPen(board.Get(), KCS_INPUT_DOWN, pen.Get(), 38, 15);
    CastPen(board.Get(), KCS_INPUT_UP, pen.Get(), 38, 15);
    std::string calls;
    ASSERT_TRUE(WaitUntil([&] {
        calls += LibraryCalls(loaded);
        return calls.find("up") != std::string::npos;
    }, 30));
    EXPECT_EQ(calls, "down" + tail + " act 0\ndown" + tail + " lib 0\nup" + tail + " lib 0\n");
}
