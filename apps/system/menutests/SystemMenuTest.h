// A system-process core on the headless display with the window and graphics modules, for the
// system program's notification-area menu and language page. The install holds test applications
// (manifests in apps/, grouped by the first letters of their system names), launchers that write
// how they were started, and variants of the program's package. The core starts with the locale
// "xx_yy" stored, which has no resources, and the environment's language French.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "KOSRef.h"
#include "KOSZipFileIOImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKHelpDeclarations.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSApplication.h"
#include "kos/KOSCollections.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSSystem.h"
#include "kpl/registry.h"
#include "kpl/text.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSSystemTrayWindow.h"
#include "kws/KWSWindowSystem.h"

inline HeadlessTestCore g_menuCore;

// Writes a zip file with the given entries (name, content).
inline void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
    ASSERT_TRUE(zip->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
    for (const auto& [name, content] : entries) {
        ASSERT_TRUE(zip->OpenEntry(kpl::FromUtf8(name).c_str()));
        ASSERT_TRUE(zip->Write(content.data(), 1, static_cast<uint32_t>(content.size()), nullptr));
        ASSERT_TRUE(zip->CloseEntry());
    }
    ASSERT_TRUE(zip->Close());
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline const char16_t* kLocaleKey = u"Software\\kavra\\Tarnel\\System\\KOS\\Locale";

// The stored locale id; "(none)" when nothing is stored.
inline std::u16string StoredLocale()
{
    kpl::HKEY key = nullptr;
    if (kpl::RegOpenKeyEx(kpl::HKEY_CURRENT_USER, kLocaleKey, 0, kpl::KEY_READ, &key) != kpl::ERROR_SUCCESS)
        return u"(none)";
    char16_t value[64] = {};
    uint32_t size = sizeof value - sizeof(char16_t);
    uint32_t type = 0;
    const bool read = kpl::RegQueryValueEx(key, u"LocaleID", &type, value, &size) == kpl::ERROR_SUCCESS;
    kpl::RegCloseKey(key);
    return read ? std::u16string(value) : u"(none)";
}

inline void StoreLocale(const std::u16string& id)
{
    kpl::HKEY key = nullptr;
    ASSERT_EQ(kpl::RegCreateKeyEx(kpl::HKEY_CURRENT_USER, kLocaleKey, 0, kpl::KEY_ALL_ACCESS, &key), kpl::ERROR_SUCCESS);
    ASSERT_EQ(kpl::RegSetValueEx(key, u"LocaleID", kpl::REG_BINARY, id.c_str(),
                                 static_cast<uint32_t>((id.size() + 1) * sizeof(char16_t))),
              kpl::ERROR_SUCCESS);
    kpl::RegCloseKey(key);
}

// The program's package with its language strings replaced by `languages` (locale id, name) and,
// unless `windows`, without its window table.
inline std::vector<std::pair<std::string, std::string>> PackageVariant(
    const std::vector<std::pair<std::string, std::string>>& languages, bool windows)
{
    const std::string source = KAVRA_APP_APPLET_SOURCE;
    std::string xml = ReadFile(source + "/resource.xml");
    xml = std::regex_replace(xml, std::regex(R"( *<STRING NAME="STR_(LANGUAGE_NAME|LOCALE_ID)_\d+">[^<]*</STRING>\n)"), "");
    std::string strings;
    for (size_t i = 0; i < languages.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        strings += "<STRING NAME=\"STR_LANGUAGE_NAME_" + n + "\">" + languages[i].second + "</STRING>";
        strings += "<STRING NAME=\"STR_LOCALE_ID_" + n + "\">" + languages[i].first + "</STRING>";
    }
    xml.replace(xml.find("</STRINGTABLE>"), 0, strings);
    if (!windows) {
        const size_t from = xml.find("<WINDOWTABLE>");
        const size_t to = xml.find("</WINDOWTABLE>") + std::string("</WINDOWTABLE>").size();
        xml.erase(from, to - from);
    }
    std::vector<std::pair<std::string, std::string>> entries{{"resource.xml", xml}};
    for (const char* picture : {"system.png", "settings.png", "help.png", "exit.png", "images/language.png"})
        entries.emplace_back(picture, ReadFile(source + "/" + picture));
    return entries;
}

// A test application: its manifest, with SYSTEM_MENU when given and an icon entry "icon.png"
// in the manifest's package when `withIcon`; its target writes "<name> <arguments>" to the
// file "launched" of the install's root.
struct TestApplicationEntry {
    std::string name;
    std::string systemMenu; // "" for none
    bool withIcon = false;
    std::string icon = "icon.png";
};

inline void WriteApplication(TemporaryInstall& install, const TestApplicationEntry& app)
{
    const std::string target = install.Install() + "/bin/" + app.name;
    std::filesystem::create_directories(install.Install() + "/bin");
    std::filesystem::create_directories(install.Install() + "/apps");
    {
        std::ofstream script(target);
        script << "#!/bin/sh\necho \"" << app.name << " $*\" >> '" << install.Root() << "/launched'\n";
    }
    chmod(target.c_str(), 0755);
    std::string xml = "<APPLICATION SYSNAME=\"" + app.name + "\" NAME=\"%PRODUCT% " + app.name + "\" TARGET=\"" +
                      target + "\">";
    if (!app.systemMenu.empty()) xml += "<PARAM NAME=\"SYSTEM_MENU\">" + app.systemMenu + "</PARAM>";
    xml += "<PARAM NAME=\"ICON\">" + app.icon + "</PARAM></APPLICATION>";
    std::vector<std::pair<std::string, std::string>> entries{{"manifest.xml", xml}};
    if (app.withIcon)
        entries.emplace_back("icon.png", ReadFile(std::string(KAVRA_APP_APPLET_SOURCE) + "/help.png"));
    WriteZip(install.Install() + "/apps/" + app.name + ".kmf", entries);
}

inline std::vector<TestApplicationEntry> TestApplications()
{
    std::vector<TestApplicationEntry> apps{
        // The ordering table: "t" applications.
        {"t_beta", "0x10", true},
        {"t_gamma", "0x10", false, "missing.png"},
        {"t_alpha", "0x02", true},
        {"t_args", "0x05,a b", true},
        {"t_hidden", "0xFF", true},
        {"t_nohex", "10", true},
        {"t_none", "", true},
    };
    // More entries than the menu's table holds: "m" applications in three groups.
    for (int i = 0; i < 40; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "m_%02d", i);
        apps.push_back({name, i < 20 ? "0x01" : i < 30 ? "0x02" : "0x03", false});
    }
    return apps;
}

class MenuCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_language = std::make_unique<EnvGuard>("LC_ALL", "fr_FR.UTF-8");
        g_menuCore.Start("systemmenu", 59700, {"framekit.so", "paintkit.so"}, KOS_CORE_SYSTEM_PROCESS,
                         {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                          IID_KGSGraphicsManager},
                         [](TemporaryInstall& install) {
                             for (const TestApplicationEntry& app : TestApplications()) WriteApplication(install, app);
                             const std::string resources = install.Install() + "/resources/";
                             WriteZip(resources + "languages.krf",
                                      PackageVariant({{"de_de", "Deutsch"}, {"fr_fr", "Français"}, {"es_es", "Español"}},
                                                     true));
                             WriteZip(resources + "nofrench.krf", PackageVariant({{"de_de", "Deutsch"}}, true));
                             WriteZip(resources + "nowindows.krf", PackageVariant({{"de_de", "Deutsch"}}, false));
                             StoreLocale(u"xx_yy");
                         });
        ASSERT_NE(g_menuCore.root, nullptr);
        ASSERT_TRUE(Connect(u"app_applet.krf"));
    }
    void TearDown() override
    {
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        g_menuCore.Stop();
        m_language.reset();
    }

    // Connects the SDK to the package `name` of the install, as the system program does.
    static bool Connect(const char16_t* name)
    {
        return KDKConnectCore(g_menuCore.root, name) && KDKConnectGraphics() && KDKConnectWindowSystem();
    }

private:
    std::unique_ptr<EnvGuard> m_language;
};

inline const bool kMenuCoreEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new MenuCoreEnvironment);
    return true;
}();

// Shut-down requests, recorded instead of made (a request ends the core's run for good).
struct ShutdownRecorder {
    std::vector<int> flags;
    std::function<bool(uint8_t)> Function()
    {
        return [this](uint8_t f) {
            flags.push_back(f);
            return true;
        };
    }
};

// The help service, recording the topics it is asked to show.
class HelpRecorder final : public KDKHelpService {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = nullptr;
        if (*id != IID_KDKHelpService && *id != IID_KOSInterface) return false;
        *out = static_cast<KDKHelpService*>(this);
        return true;
    }
    bool ShowTopic(const char16_t* topic) override
    {
        topics.push_back(topic);
        return true;
    }
    std::vector<std::u16string> topics;
};
