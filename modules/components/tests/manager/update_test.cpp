// The update check and the installation against a local update site (update_fixture.py): which
// site delivers the component list, error pages, the events and folders a check leaves; code
// bases tried in turn, downloads that are not delivered (error pages, bodies cut short, digests
// that do not match), the staging tree moved to "update", cancelling, and descriptors opened
// through the file-type manager.
#include <algorithm>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "KCMComponentManagerImpl.h"
#include "PortServer.h"
#include "KCMSha256.h"
#include "KNSNetworkIOImpl.h"
#include "ManagerTest.h"
#include "KOSRefCounted.h"
#include "kce/KCESetupManager.h"
#include "kpl/text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Each path twice: the stream tests each connection with a request of its own.
std::vector<std::string> Twice(const std::vector<std::string>& paths)
{
    std::vector<std::string> out;
    for (const std::string& path : paths) out.insert(out.end(), {path, path});
    return out;
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Sha256Of(const fs::path& path)
{
    const std::string bytes = Read(path);
    KCMSha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.HexDigest();
}

// Every path below `root`, relative, with " (empty)" after empty files; sorted.
std::vector<std::string> Listing(const fs::path& root)
{
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        std::string line = entry.path().lexically_relative(root).string();
        if (entry.is_directory()) line += "/";
        else if (entry.file_size() == 0) line += " (empty)";
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class UpdateTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        std::string root = ::testing::TempDir() + "kcm-site.XXXXXX";
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        m_site = root;
        fs::create_directories(m_site / "files" / "linux");
        StartServer();
        m_network.Attach(new KNSNetworkIOFactoryImpl);
        ASSERT_TRUE(managerCore.root->RegisterService(&IID_KNSNetworkIOFactory, m_network.Get()));
        // The local site speaks plain http, which the machine must allow.
        AllowHttp(true);
    }
    void TearDown() override
    {
        ManagerTest::TearDown();
        managerCore.root->UnregisterService(&IID_KNSNetworkIOFactory);
        m_network.Release();
        StopPortServer(m_server);
        std::error_code error;
        fs::remove_all(m_site, error);
    }

    void StartServer()
    {
        StartPortServer(KCM_UPDATE_FIXTURE, {(m_site / "files").string(), (m_site / "requests.log").string()}, m_server,
                        m_port);
    }

    static void AllowHttp(bool allow)
    {
        KDKPtr<KOSRegistry> registry;
        KDKPtr<KOSData> data;
        const uint8_t byte = allow ? 1 : 0;
        ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry));
        ASSERT_TRUE(registry->Create(KOS_REGISTRY_SECTION_SYSTEM, u"KCM\\Component Manager"));
        ASSERT_TRUE(KDKObjectFactory->CreateData(&byte, 1, false, &data));
        registry->SetValue(KCMComponentManagerImpl::kAllowHttpValue, data.Get());
        registry->Close();
    }
    // The lines "sent N" of the site's huge bodies, once `count` of them are logged: the bytes sent.
    std::vector<uint64_t> HugeBodiesSent(size_t count) const
    {
        std::vector<uint64_t> sent;
        WaitUntil(
            [&] {
                sent.clear();
                for (const std::string& line : Requests())
                    if (line.rfind("sent ", 0) == 0) sent.push_back(std::stoull(line.substr(5)));
                return sent.size() >= count;
            },
            30);
        return sent;
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> out;
        std::ifstream in(m_site / "requests.log");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    void ClearRequests() const { fs::remove(m_site / "requests.log"); }

    // A zip made by make_zip.py in the site's files.
    void Zip(const std::string& name, const std::vector<std::string>& entries)
    {
        std::string command = "python3 '" + std::string(KCM_MAKE_ZIP) + "' '" + (m_site / "files" / name).string() + "'";
        for (const std::string& entry : entries) command += " '" + entry + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // The site's component list from descriptor texts (entry name, text).
    void List(const std::vector<std::pair<std::string, std::string>>& descriptors)
    {
        std::vector<std::string> entries;
        for (const auto& [name, text] : descriptors) entries.push_back(name + "=" + text);
        Zip("linux/components.zip", entries);
    }
    // An implementation for Linux with code bases (href, digest) and dependencies; no DISKSIZE
    // when `diskSize` is negative.
    static std::string Impl(const std::vector<std::pair<std::string, std::string>>& codeBases,
                            const std::string& more = "", int diskSize = 2)
    {
        std::string text = "<IMPLEMENTATION><OS VALUE=\"Linux\"><OSVERSION VALUE=\"1,0,0,0\"/></OS>";
        for (const auto& [href, digest] : codeBases)
            text += "<CODEBASE HREF=\"" + href + "\"" + (digest.empty() ? "" : " SHA256=\"" + digest + "\"") + "/>";
        if (diskSize >= 0) text += "<DISKSIZE VALUE=\"" + std::to_string(diskSize) + "\"/>";
        return text + more + "</IMPLEMENTATION>";
    }

    // The manager with the sites (number to text) and a recorder of restart requests.
    void LoadWithSites(const std::map<int, std::string>& sites)
    {
        Load();
        module->Manager()->SetStringLookup([sites](const std::u16string& name) -> std::u16string {
            if (name == u"STR_KCM_COMPONENTS_FILE") return u"components.zip";
            for (const auto& [number, text] : sites)
                if (name == u"STR_KCM_UPDATE_SITE_" + kpl::FromUtf8(std::to_string(number))) return kpl::FromUtf8(text);
            if (name.starts_with(u"STR_KCM_UPDATE_SITE_")) return {};
            const char16_t* shipped = KDKGetString(name.c_str()); // the module's other texts
            return shipped != nullptr ? shipped : u"";
        });
        module->Manager()->SetShutdownRequest([this](uint8_t flags) {
            std::lock_guard lock(m_shutdownLock);
            m_shutdowns.push_back(flags);
        });
    }
    std::vector<uint8_t> Shutdowns()
    {
        std::lock_guard lock(m_shutdownLock);
        return m_shutdowns;
    }

    static fs::path Plugincatalog() { return System() / "plugincatalog"; }
    static fs::path InstallBase() { return System().parent_path(); }
    // An installed component with its descriptor and its files in the installed list.
    static void Installed(const std::string& name, const std::string& version, const std::vector<std::string>& files)
    {
        Write(Plugincatalog() / "installed" / (name + ".kcd"), Kcd(name.c_str(), version.c_str(), ""));
        std::string list = "<INSTALLED_SOFTWARE VERSION=\"1.0\">";
        const fs::path xml = Plugincatalog() / "installed" / "installed_components.xml";
        std::string old = Read(xml);
        if (!old.empty()) list = old.substr(0, old.rfind("</INSTALLED_SOFTWARE>"));
        list += "<COMPONENT NAME=\"" + name + "\">";
        for (const std::string& file : files) list += "<FILE LOCATION=\"" + file + "\"/>";
        Write(xml, list + "</COMPONENT></INSTALLED_SOFTWARE>");
    }

    // Runs a check and waits for its end (the result or an error).
    void Check(ManagerEvents& events)
    {
        const size_t before = events.Codes().size();
        manager->CheckForUpdates();
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (size_t i = before; i < events.Codes().size(); ++i)
                    if (events.Codes()[i] == 0x0001 || events.Codes()[i] == 0x0200) return true;
                return false;
            },
            20));
        // An update event follows the result at once when there is one.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Installs every offered component and waits for the installation's end (after a check,
    // whose result is the first).
    void InstallOffered(ManagerEvents& events)
    {
        KDKPtr<KOSList> offered;
        ASSERT_TRUE(manager->GetComponents(KCM_STATE_UPDATE | KCM_STATE_AVAILABLE, &offered, true));
        ASSERT_TRUE(manager->InstallComponents(offered.Get(), true));
        ASSERT_TRUE(WaitUntil([&] { return events.Results().size() >= 2; }, 30));
        // The end event is cast before the packages and the staging tree are cleared.
        EXPECT_TRUE(WaitUntil(
            [&] { return !fs::exists(InstallBase() / "update-staging") && fs::is_empty(Plugincatalog() / "packages"); }, 5));
    }

    fs::path m_site;
    pid_t m_server = 0;
    int m_port = 0;
    KDKPtr<KNSNetworkIOFactoryImpl> m_network;
    std::mutex m_shutdownLock;
    std::vector<uint8_t> m_shutdowns;
};

TEST_F(UpdateTest, CheckFindsTheListOfTheFirstSiteThatDelivers)
{
    Installed("suite", "1,0,0,0", {"a.so"});
    List({{"suite.kcd", Kcd("suite", "1,1,0,0", "")}, {"extra.kcd", Kcd("extra", "1,0,0,0", "")}});
    struct Case {
        const char* what;
        std::map<int, std::string> sites;
        std::vector<uint32_t> codes;
        std::vector<uint32_t> errors;
        std::vector<std::string> requests;
    } cases[] = {
        {"no site", {}, {0x0000, 0x0200}, {KCM_ERROR_NO_UPDATE_SITE}, {}},
        {"error pages only",
         {{1, Url("/error/")}, {3, Url("/error/")}},
         {0x0000, 0x0200},
         {KCM_ERROR_NO_UPDATE_SITE},
         {"/error/linux/components.zip", "/error/linux/components.zip"}},
        {"a list that is cut short",
         {{2, Url("/truncated/")}},
         {0x0000, 0x0200},
         {KCM_ERROR_NO_UPDATE_SITE},
         {"/truncated/linux/components.zip"}},
        {"only site 2", {{2, Url("/")}}, {0x0000, 0x0001, 0x0002}, {}, {"/linux/components.zip"}},
        {"an error page from site 1, then site 2",
         {{1, Url("/error/")}, {2, Url("/")}},
         {0x0000, 0x0001, 0x0002},
         {},
         {"/error/linux/components.zip", "/linux/components.zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadWithSites(c.sites);
        ClearRequests();
        ManagerEvents events(manager.Get());
        Check(events);
        EXPECT_EQ(events.Codes(), c.codes);
        EXPECT_EQ(events.Errors(), c.errors);
        EXPECT_EQ(Requests(), Twice(c.requests));
        EXPECT_EQ(Listing(Plugincatalog() / "packages"), std::vector<std::string>{}) << "error pages are deleted";
        if (c.codes.size() == 3) {
            EXPECT_EQ(events.Results(), std::vector<uint8_t>{1});
            EXPECT_EQ(Listing(Plugincatalog() / "updates"), (std::vector<std::string>{"extra.kcd", "suite.kcd"}));
        } else {
            EXPECT_EQ(Listing(Plugincatalog() / "updates"), std::vector<std::string>{});
        }
        Unload();
    }
}

TEST_F(UpdateTest, CheckRefusesAListThatWouldWriteOutsideItsFolder)
{
    Zip("linux/components.zip", {"suite.kcd=" + Kcd("suite", "1,1,0,0", ""), "../../escaped.kcd=x"});
    LoadWithSites({{1, Url("/")}});
    ManagerEvents events(manager.Get());
    Check(events);
    EXPECT_EQ(events.Errors(), std::vector<uint32_t>{KCM_ERROR_NO_UPDATE_SITE});
    EXPECT_EQ(Listing(Plugincatalog() / "updates"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(Plugincatalog() / "escaped.kcd"));
    EXPECT_FALSE(fs::exists(System() / "escaped.kcd"));
}

TEST_F(UpdateTest, APlainHttpSiteIsUsedOnlyWhenTheMachineAllowsIt)
{
    List({{"extra.kcd", Kcd("extra", "1,0,0,0", "")}});
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        AllowHttp(allowed);
        LoadWithSites({{1, Url("/")}});
        ClearRequests();
        ManagerEvents events(manager.Get());
        Check(events);
        EXPECT_EQ(events.Errors(), allowed ? std::vector<uint32_t>{} : std::vector<uint32_t>{KCM_ERROR_NO_UPDATE_SITE});
        EXPECT_EQ(Requests(), allowed ? Twice({"/linux/components.zip"}) : std::vector<std::string>{});
        Unload();
    }
}

TEST_F(UpdateTest, AComponentListIsCappedWhileItDownloads)
{
    // The site answers with 1 GiB: the download stops at the list limit, nothing is kept.
    LoadWithSites({{1, Url("/huge/")}});
    ManagerEvents events(manager.Get());
    Check(events);
    EXPECT_EQ(events.Errors(), std::vector<uint32_t>{KCM_ERROR_NO_UPDATE_SITE});
    EXPECT_EQ(Listing(Plugincatalog() / "packages"), std::vector<std::string>{});
    const std::vector<uint64_t> sent = HugeBodiesSent(2);
    ASSERT_EQ(sent.size(), 2u);
    // What the site sent beyond the limit is what the sockets held when the stream gave up.
    for (uint64_t bytes : sent) EXPECT_LT(bytes, 4 * KCMComponentManagerImpl::kListLimit);
}

// A descriptor opened while the worker's check waits for its list takes the manager's locks in the
// worker's order: it waits for the check, and both end once the site answers.
TEST_F(UpdateTest, ADescriptorOpenedWhileACheckWaitsForItsListEndsAfterTheCheck)
{
    Installed("suite", "1,0,0,0", {"a.so"});
    List({{"extra.kcd", Kcd("extra", "1,0,0,0", "")}});
    LoadWithSites({{1, Url("/hold/")}});
    ClearRequests();
    ManagerEvents events(manager.Get());
    manager->CheckForUpdates();
    ASSERT_TRUE(WaitUntil([&] { return !Requests().empty(); }, 10)) << "the check asked for no list";
    fs::create_directories(m_site / "opened");
    Write(m_site / "opened" / "suite.kcd", Kcd("suite", "1,0,0,0", ""));
    const std::u16string path = kpl::FromUtf8((m_site / "opened" / "suite.kcd").string());
    auto opened = std::async(std::launch::async, [&] { return module->Manager()->OnOpenFile(path.c_str()); });
    EXPECT_EQ(opened.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "the descriptor did not wait for the check";
    Write(m_site / "files" / "hold.release", "");
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the opener and the check wait for each other";
    EXPECT_FALSE(opened.get()) << "the installed version";
    EXPECT_TRUE(WaitUntil([&] { return !events.Results().empty(); }, 20));
    EXPECT_EQ(events.Results(), std::vector<uint8_t>{1}) << "the check found the offer";
    EXPECT_TRUE(WaitUntil([&] { return !events.Errors().empty(); }, 10));
    EXPECT_EQ(events.Errors(), std::vector<uint32_t>{KCM_ERROR_ALREADY_INSTALLED});
}

// The installation's fixture: "suite" 1.0 installed with a.so and b.so, and "base" 1.0 installed;
// the site offers suite 1.1 (whose package holds a.so only and which needs base 1.0) and "extra"
// (whose descriptor is not copied).
class InstallTest : public UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        Installed("suite", "1,0,0,0", {"a.so", "b.so"});
        Installed("base", "1,0,0,0", {"base.so"});
        Write(InstallBase() / "a.so", "old a");
        Write(InstallBase() / "b.so", "old b");
        // The install program, beside the staging tree: an update leaves it for the install
        // program to replace.
        Write(InstallBase() / "install", "install program");
        Zip("suite.zip", {"install/a.so=new a", "install/plugins/", "install/plugins/p.so=plugin"});
        Zip("extra.zip", {"install/extra.so=extra"});
        Zip("base.zip", {"install/base.so=base"});
        Zip("escape.zip", {"install/a.so=new a", "install/../escaped.so=x"});
        Zip("large.zip", {"install/a.so=" + std::string(3 * 1024, 'a')});
    }
    std::string Digest(const std::string& file) const { return Sha256Of(m_site / "files" / file); }
    // The list with suite's code bases as given.
    void Offer(const std::vector<std::pair<std::string, std::string>>& suiteCodeBases, int suiteSize = 2)
    {
        const std::string needsBase =
            "<DEPENDENCY ACTION=\"INSTALL\"><SOFTPKG NAME=\"base\" VERSION=\"1,0,0,0\"/></DEPENDENCY>";
        List({{"suite.kcd", Kcd("suite", "1,1,0,0", Impl(suiteCodeBases, needsBase, suiteSize).c_str())},
              {"base.kcd", Kcd("base", "1,0,0,0", Impl({{Url("/base.zip"), Digest("base.zip")}}).c_str())},
              {"extra.kcd",
               Kcd("extra", "1,0,0,0",
                   ("<PKGINFO><ENTRY KEY=\"COPYKCD\" VALUE=\"FALSE\"/></PKGINFO>" + Impl({{Url("/extra.zip"), Digest("extra.zip")}}))
                       .c_str())}});
    }
};

TEST_F(InstallTest, CodeBasesAreTriedUntilOneDeliversAVerifiedPackage)
{
    const std::string good = Sha256Of(m_site / "files" / "suite.zip");
    const std::vector<uint32_t> notDelivered = {0x0000, 0x0001, 0x0002, 0x0100, 0x0101, 0x0200, 0x0104};
    const std::vector<uint32_t> delivered = {0x0000, 0x0001, 0x0002, 0x0100, 0x0101, 0x0103, 0x0104};
    const std::vector<uint32_t> refusedWhenUnpacked = {0x0000, 0x0001, 0x0002, 0x0100, 0x0101, 0x0103, 0x0200, 0x0104};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> codeBases;
        bool staged;
        std::vector<uint32_t> steps;
        uint32_t error; // the error that says why, when not staged
        int size = 2;   // suite's DISKSIZE in KB
    } cases[] = {
        {"an error page", {{Url("/error/suite.zip"), good}}, false, notDelivered, KCM_ERROR_NO_CODEBASE},
        {"a body cut short", {{Url("/truncated/suite.zip"), good}}, false, notDelivered, KCM_ERROR_NO_CODEBASE},
        {"a digest that does not match", {{Url("/suite.zip"), std::string(64, '0')}}, false, notDelivered,
         KCM_ERROR_DIGEST_MISMATCH},
        {"no digest", {{Url("/suite.zip"), ""}}, false, notDelivered, KCM_ERROR_NO_DIGEST},
        {"a package bigger than its DISKSIZE", {{Url("/large.zip"), Digest("large.zip")}}, false, notDelivered,
         KCM_ERROR_TOO_LARGE, 1}, // 3 KB for 1 KB
        // Delivered, and then refused whole when unpacked.
        {"a package that would write outside install/", {{Url("/escape.zip"), Digest("escape.zip")}}, false,
         refusedWhenUnpacked, KCM_ERROR_BAD_PACKAGE},
        {"the first unreachable, the second with its digest",
         {{"http://127.0.0.1:1/suite.zip", ""}, {Url("/redirect/suite.zip"), good}},
         true,
         delivered,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Offer(c.codeBases, c.size);
        LoadWithSites({{1, Url("/")}});
        ManagerEvents events(manager.Get());
        Check(events);
        ClearRequests();
        InstallOffered(events);
        EXPECT_FALSE(fs::exists(InstallBase() / "update-staging")) << "no staging tree is left";
        EXPECT_EQ(Read(InstallBase() / "install"), "install program");
        EXPECT_EQ(Listing(Plugincatalog() / "packages"), std::vector<std::string>{});
        for (const std::string& request : Requests()) EXPECT_EQ(request.find("/base.zip"), std::string::npos)
            << "an installed component is not downloaded";
        EXPECT_EQ(events.Steps(), c.steps);
        if (!c.staged) {
            EXPECT_EQ(events.Errors(), std::vector<uint32_t>{c.error});
            EXPECT_EQ(events.Results(), (std::vector<uint8_t>{1, 0}));
            EXPECT_FALSE(fs::exists(InstallBase() / "update"));
            EXPECT_FALSE(fs::exists(InstallBase() / "escaped.so"));
        } else {
            EXPECT_EQ(events.Total(), 4u) << "suite and extra, 2 KB each";
            EXPECT_EQ(events.Results(), (std::vector<uint8_t>{1, 1}));
            EXPECT_EQ(Shutdowns().back(), 3) << "the restart is asked for";
            EXPECT_TRUE(module->Manager()->IsUpdatePrepared());
            EXPECT_EQ(Listing(InstallBase() / "update"),
                      (std::vector<std::string>{"a.so", "b.so (empty)", "extra.so", "plugins/", "plugins/p.so",
                                                "system/", "system/plugincatalog/", "system/plugincatalog/installed/",
                                                "system/plugincatalog/installed/installed_components.xml",
                                                "system/plugincatalog/installed/suite.kcd"}));
            EXPECT_EQ(Read(InstallBase() / "update" / "a.so"), "new a");
            KCMInstalledFiles list;
            EXPECT_TRUE(KCMReadInstalledComponentsFile(
                kpl::FromUtf8((InstallBase() / "update/system/plugincatalog/installed/installed_components.xml").string())
                    .c_str(),
                list));
            EXPECT_EQ(list, (KCMInstalledFiles{{u"base", {u"base.so"}},
                                               {u"extra", {u"extra.so"}},
                                               {u"suite", {u"a.so", u"plugins/p.so"}}}));
        }
        Unload();
        fs::remove_all(InstallBase() / "update");
    }
}

// A check takes the site's list as it is now: a component an earlier list offered and this one
// no longer holds is not offered, and an installation does not ask the site for it.
TEST_F(InstallTest, AComponentTheSiteWithdrawsIsNoLongerOffered)
{
    const auto offeredNames = [&] {
        std::vector<std::u16string> names;
        KDKPtr<KOSList> offered;
        if (manager->GetComponents(KCM_STATE_UPDATE | KCM_STATE_AVAILABLE, &offered, true))
            for (const KDKPtr<KCMComponent>& component : KCMComponentList(offered.Get())) {
                KDKPtr<KOSString> name;
                if (component->GetName(&name) && name.IsValid()) names.emplace_back(name->GetBuffer());
            }
        std::sort(names.begin(), names.end());
        return names;
    };
    Offer({{Url("/suite.zip"), Digest("suite.zip")}});
    LoadWithSites({{1, Url("/")}});
    {
        ManagerEvents events(manager.Get());
        Check(events);
    }
    EXPECT_EQ(offeredNames(), (std::vector<std::u16string>{u"extra", u"suite"}));

    // The site withdraws extra.
    List({{"suite.kcd", Kcd("suite", "1,1,0,0", Impl({{Url("/suite.zip"), Digest("suite.zip")}}).c_str())}});
    ManagerEvents events(manager.Get());
    Check(events);
    EXPECT_EQ(offeredNames(), std::vector<std::u16string>{u"suite"});
    ClearRequests();
    InstallOffered(events);
    EXPECT_EQ(events.Results(), (std::vector<uint8_t>{1, 1}));
    for (const std::string& request : Requests())
        EXPECT_EQ(request.find("/extra.zip"), std::string::npos) << "the withdrawn package is asked for";
    EXPECT_TRUE(fs::exists(InstallBase() / "update" / "a.so"));
    EXPECT_FALSE(fs::exists(InstallBase() / "update" / "extra.so"));
    Unload();
    fs::remove_all(InstallBase() / "update");
}

TEST_F(InstallTest, PackagesAreRefusedOverPlainHttpOrBeyondTheLimitWithoutADiskSize)
{
    const std::vector<uint32_t> notDelivered = {0x0000, 0x0001, 0x0002, 0x0100, 0x0101, 0x0200, 0x0104};
    struct Case {
        const char* what;
        std::string href;
        int size; // DISKSIZE in KB, none when negative
        bool httpAfterCheck;
        uint32_t error;
    } cases[] = {
        {"plain http, not allowed", Url("/suite.zip"), 2, false, KCM_ERROR_NO_CODEBASE},
        {"no DISKSIZE and a body of 1 GiB", Url("/huge/suite.zip"), -1, true, KCM_ERROR_TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Offer({{c.href, Digest("suite.zip")}}, c.size);
        LoadWithSites({{1, Url("/")}});
        module->Manager()->SetDownloadLimits(KCMComponentManagerImpl::kListLimit, 1u << 20);
        ManagerEvents events(manager.Get());
        Check(events);
        AllowHttp(c.httpAfterCheck);
        ClearRequests();
        InstallOffered(events);
        EXPECT_EQ(events.Steps(), notDelivered);
        EXPECT_EQ(events.Errors(), std::vector<uint32_t>{c.error});
        EXPECT_FALSE(fs::exists(InstallBase() / "update"));
        if (!c.httpAfterCheck) {
            EXPECT_EQ(Requests(), std::vector<std::string>{}) << "nothing is asked over plain http";
        } else {
            for (uint64_t bytes : HugeBodiesSent(2)) EXPECT_LT(bytes, 64u << 20);
        }
        Unload();
        AllowHttp(true);
    }
}

// The system program's set-up manager as a silent run has it: records the steps.
class SetupSteps final : public KOSRefCounted<KCESetupManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (out == nullptr || id == nullptr || (*id != IID_KCESetupManager && *id != IID_KOSInterface)) return false;
        AddRef();
        *out = static_cast<KCESetupManager*>(this);
        return true;
    }
    int32_t BeginStep(const char16_t* text) override
    {
        std::lock_guard lock(m_lock);
        log.push_back(u"begin " + std::u16string(text != nullptr ? text : u"(none)"));
        return 7;
    }
    bool EndStep(int32_t step) override
    {
        std::lock_guard lock(m_lock);
        log.push_back(u"end " + kpl::FromUtf8(std::to_string(step)));
        return true;
    }
    bool ShowProgress(const char16_t*) override { return true; }
    bool SetProgressText(const char16_t*) override { return true; }
    bool HideProgress() override { return true; }
    std::vector<std::u16string> Log()
    {
        std::lock_guard lock(m_lock);
        return log;
    }

private:
    std::mutex m_lock;
    std::vector<std::u16string> log;
};

// Without a window system (a silent set-up) the installation runs in a set-up step named by the
// module's text, and even a failed one asks for the restart.
TEST_F(InstallTest, ASilentInstallationRunsInASetupStepAndRestartsAfterAFailure)
{
    KDKPtr<SetupSteps> setup;
    setup.Attach(new SetupSteps);
    ASSERT_TRUE(managerCore.root->RegisterService(&IID_KCESetupManager, setup.Get()));
    Offer({{Url("/error/suite.zip"), ""}});
    LoadWithSites({{1, Url("/")}});
    const char16_t* text = KDKGetString(u"STR_SETUP_AND_INSTALL");
    ASSERT_NE(text, nullptr) << "the module ships no text for the step";
    ASSERT_NE(std::u16string(text), u"");
    ManagerEvents events(manager.Get());
    Check(events);
    InstallOffered(events);
    EXPECT_EQ(events.Results(), (std::vector<uint8_t>{1, 0}));
    EXPECT_TRUE(WaitUntil([&] { return setup->Log().size() == 2; }, 5));
    EXPECT_EQ(setup->Log(), (std::vector<std::u16string>{u"begin " + std::u16string(text), u"end 7"}));
    EXPECT_EQ(Shutdowns(), std::vector<uint8_t>{3});
    Unload();
    managerCore.root->UnregisterService(&IID_KCESetupManager);
}

TEST_F(InstallTest, CancelDuringADownload)
{
    Zip("big.zip", {"install/big=" + std::string(100000, 'x')});
    Offer({{Url("/slow/big.zip"), Digest("big.zip")}}, 200);
    LoadWithSites({{1, Url("/")}});
    ManagerEvents events(manager.Get());
    Check(events);
    // The body arrives over seconds: cancelled once part of it is in.
    std::thread cancel([&] {
        WaitUntil(
            [&] {
                std::error_code error;
                return fs::file_size(Plugincatalog() / "packages" / "big.zip", error) > 4096 && !error;
            },
            10);
        manager->CancelInstall();
    });
    InstallOffered(events);
    cancel.join();
    EXPECT_EQ(events.Results(), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(events.Errors(), std::vector<uint32_t>{});
    EXPECT_FALSE(fs::exists(InstallBase() / "update-staging"));
    EXPECT_FALSE(fs::exists(InstallBase() / "update"));
    EXPECT_EQ(Listing(Plugincatalog() / "packages"), std::vector<std::string>{});
    EXPECT_EQ(Shutdowns(), std::vector<uint8_t>{}) << "no restart after a cancel";
}

TEST_F(InstallTest, OpenedDescriptors)
{
    LoadWithSites({});
    auto* impl = module->Manager();
    // The installed version: error 0, nothing queued.
    {
        ManagerEvents events(manager.Get());
        fs::create_directories(m_site / "opened-installed");
        Write(m_site / "opened-installed" / "suite.kcd", Kcd("suite", "1,0,0,0", ""));
        EXPECT_FALSE(impl->OnOpenFile(kpl::FromUtf8((m_site / "opened-installed" / "suite.kcd").string()).c_str()));
        EXPECT_TRUE(WaitUntil([&] { return !events.Errors().empty(); }, 10));
        EXPECT_EQ(events.Errors(), std::vector<uint32_t>{KCM_ERROR_ALREADY_INSTALLED});
        EXPECT_FALSE(impl->HasWorker());
    }
    // A newer one beside a package bigger than its DISKSIZE: refused as too large, and the site is
    // not asked instead.
    {
        ManagerEvents events(manager.Get());
        const fs::path folder = m_site / "opened-large";
        fs::create_directories(folder);
        fs::copy_file(m_site / "files" / "large.zip", folder / "large.zip");
        Write(folder / "solo.kcd", Kcd("solo", "1,0,0,0", Impl({{Url("/large.zip"), Digest("large.zip")}}, "", 1).c_str()));
        ClearRequests();
        EXPECT_TRUE(impl->OnOpenFile(kpl::FromUtf8((folder / "solo.kcd").string()).c_str()));
        EXPECT_TRUE(WaitUntil([&] { return !events.Results().empty(); }, 20));
        EXPECT_EQ(events.Results(), std::vector<uint8_t>{0});
        EXPECT_EQ(events.Errors(), std::vector<uint32_t>{KCM_ERROR_TOO_LARGE});
        EXPECT_EQ(Requests(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(InstallBase() / "update"));
    }
    // A newer one beside its package installs from there, with no request to the site.
    {
        ManagerEvents events(manager.Get());
        const fs::path folder = m_site / "opened-newer";
        fs::create_directories(folder);
        fs::copy_file(m_site / "files" / "suite.zip", folder / "suite.zip");
        Write(folder / "suite.kcd", Kcd("suite", "1,2,0,0", Impl({{Url("/suite.zip"), Digest("suite.zip")}}).c_str()));
        ClearRequests();
        EXPECT_TRUE(impl->OnOpenFile(kpl::FromUtf8((folder / "suite.kcd").string()).c_str()));
        EXPECT_TRUE(WaitUntil([&] { return !events.Results().empty(); }, 20));
        EXPECT_EQ(events.Results(), std::vector<uint8_t>{1});
        EXPECT_EQ(Requests(), std::vector<std::string>{});
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(InstallBase() / "update" / "a.so"); }, 5));
    }
}

} // namespace
