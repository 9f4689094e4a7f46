// The component manager's resource package rebuilt with a test update site as its first site (the
// shipped package names none), for the system program's runs against a local update site, and
// the install's machine setting that lets that plain-http site be used.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ShellCommand.h"
#include "kpl/registry.h"

// Sets the component manager's "AllowHttpUpdateSites" in the machine hive of `install`.
inline void AllowHttpUpdateSites(const std::string& install)
{
    std::filesystem::create_directories(install + "/var");
    ASSERT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, install + "/var/registry.db"), kpl::ERROR_SUCCESS);
    kpl::HKEY key = nullptr;
    ASSERT_EQ(kpl::RegCreateKeyEx(kpl::HKEY_LOCAL_MACHINE, u"Software\\kavra\\Tarnel\\System\\KCM\\Component Manager",
                                  kpl::REG_OPTION_NON_VOLATILE, kpl::KEY_ALL_ACCESS, &key),
              kpl::ERROR_SUCCESS);
    const uint8_t allow = 1;
    EXPECT_EQ(kpl::RegSetValueEx(key, u"AllowHttpUpdateSites", kpl::REG_BINARY, &allow, 1), kpl::ERROR_SUCCESS);
    kpl::RegCloseKey(key);
}

// The SHA256 of a file as lower-case hex (sha256sum's).
inline std::string Sha256Of(const std::string& path)
{
    return RunCommand("sha256sum '" + path + "' | cut -c1-64 | tr -d '\\n'");
}

// Copies the package's sources into `root`/krf, names `site` (plain http) as
// STR_KCM_UPDATE_SITE_1 and packs them into `install`/resources/plugincatalog.krf; the install's
// machine allows plain http.
inline void PackageWithUpdateSite(const std::string& root, const std::string& install, const std::string& site)
{
    ASSERT_NO_FATAL_FAILURE(AllowHttpUpdateSites(install));
    std::filesystem::copy(KAVRA_PLUGINCATALOG_RESOURCES, root + "/krf", std::filesystem::copy_options::recursive);
    std::string xml;
    {
        std::ifstream in(root + "/krf/resource.xml", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        xml = text.str();
    }
    const size_t table = xml.find("<STRINGTABLE>");
    ASSERT_NE(table, std::string::npos);
    xml.insert(table + 13, "<STRING NAME=\"STR_KCM_UPDATE_SITE_1\">" + site + "</STRING>");
    std::ofstream(root + "/krf/resource.xml", std::ios::trunc) << xml;
    ASSERT_EQ(RunCommandStatus(std::string("'") + KAVRA_KRFPACK + "' '" + root + "/krf' '" + install +
                               "/resources/plugincatalog.krf'"),
              0);
}
