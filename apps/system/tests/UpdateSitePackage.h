// The component manager's resource package rebuilt with a test update site as its first site (the
// shipped package names none), for the system program's runs against a local update site.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ShellCommand.h"

// Copies the package's sources into `root`/krf, names `site` as STR_KCM_UPDATE_SITE_1 and packs
// them into `install`/resources/plugincatalog.krf.
inline void PackageWithUpdateSite(const std::string& root, const std::string& install, const std::string& site)
{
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
