// kavra-setup <action> [<package version>]: runs one installer action of libsetupactions.so from a
// package's maintainer script. The install folder (INSTALLDIR and CustomActionData) is the folder
// of this program; ProductVersion is the first two numbers of the package version; UI texts come
// from share/setup/uitext.xml; the log goes to standard error; questions are answered Cancel,
// since no one is there to answer them; KAVRAPACKAGED is "1": the files are the package manager's,
// and a failed action leaves them in place. "RecordInstall" writes the install's location and
// version into the machine hive after a successful configure.
// Exit status: the action's result (0, 1602, 1603) modulo 256, 2 for a wrong command line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "ksa/KSAInstallerContext.h"
#include "kpl/registry.h"
#include "kpl/text.h"

namespace {

using ksa::KSAInstallerContext;

std::string ProgramFolder()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    std::string text(path, static_cast<size_t>(length));
    return text.substr(0, text.rfind('/'));
}

// The first two numbers of a Debian version ("3.4.1-2" or "1:3.4"): "3.4"; empty when there are
// not two.
std::string ProductVersion(std::string version)
{
    if (const size_t colon = version.find(':'); colon != std::string::npos) version.erase(0, colon + 1);
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(version.c_str(), "%u.%u", &major, &minor) != 2) return {};
    return std::to_string(major) + "." + std::to_string(minor);
}

std::string Decode(std::string_view text)
{
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            if (text.substr(i, entity.size()) == entity) {
                out += c;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

// <text key="...">...</text> elements of the package's UI text file.
std::map<std::string, std::string> ReadTexts(const std::string& path)
{
    std::map<std::string, std::string> texts;
    std::ifstream file(path);
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string xml = buffer.str();
    constexpr std::string_view kOpen = "<text key=\"";
    for (size_t at = xml.find(kOpen); at != std::string::npos; at = xml.find(kOpen, at)) {
        const size_t keyStart = at + kOpen.size();
        const size_t keyEnd = xml.find('"', keyStart);
        const size_t textStart = keyEnd == std::string::npos ? keyEnd : xml.find('>', keyEnd);
        const size_t textEnd = textStart == std::string::npos ? textStart : xml.find("</text>", textStart);
        if (textEnd == std::string::npos) break;
        texts[xml.substr(keyStart, keyEnd - keyStart)] = Decode(std::string_view(xml).substr(textStart + 1, textEnd - textStart - 1));
        at = textEnd;
    }
    return texts;
}

class MaintainerScriptContext : public KSAInstallerContext {
public:
    MaintainerScriptContext(std::map<std::string, std::string> properties, std::map<std::string, std::string> texts)
        : m_properties(std::move(properties)), m_texts(std::move(texts))
    {
    }

    bool GetProperty(std::string_view name, std::string& value) override
    {
        const auto found = m_properties.find(std::string(name));
        if (found == m_properties.end()) return false;
        value = found->second;
        return true;
    }
    bool SetProperty(std::string_view name, std::string_view value) override
    {
        m_properties[std::string(name)] = value;
        return true;
    }
    bool SetTargetPath(std::string_view, std::string_view) override { return false; }
    void Log(std::string_view text) override { std::cerr << "kavra-setup: " << text << '\n'; }
    int Ask(std::string_view text, int) override
    {
        Log(text);
        return ksa::KSA_ANSWER_CANCEL;
    }
    bool ProcessMessage(uint32_t, const std::vector<int>&) override { return false; }
    std::string UIText(std::string_view key) override
    {
        const auto found = m_texts.find(std::string(key));
        return found == m_texts.end() ? std::string() : found->second;
    }

private:
    std::map<std::string, std::string> m_properties;
    std::map<std::string, std::string> m_texts;
};

bool RecordInstall(const std::string& folder, const std::string& version)
{
    kpl::HKEY key = nullptr;
    if (kpl::RegCreateKeyEx(kpl::HKEY_LOCAL_MACHINE, u"Software\\kavra\\Tarnel", kpl::REG_OPTION_NON_VOLATILE,
            kpl::KEY_ALL_ACCESS, &key) != kpl::ERROR_SUCCESS)
        return false;
    bool written = true;
    for (const auto& [name, value] : {std::pair{u"InstallLocation", folder}, std::pair{u"Version", version}}) {
        const std::u16string text = kpl::FromUtf8(value);
        written = written && kpl::RegSetValueEx(key, name, kpl::REG_SZ, text.c_str(),
                                 static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t))) == kpl::ERROR_SUCCESS;
    }
    kpl::RegCloseKey(key);
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    using Action = int (*)(KSAInstallerContext*);
    const std::map<std::string, Action> actions = {
        {"CheckForPreviousVersionUI", ksa::CheckForPreviousVersionUI},
        {"CheckForPreviousVersionSilent", ksa::CheckForPreviousVersionSilent},
        {"UpgradePreviousVersion", ksa::UpgradePreviousVersion},
        {"CheckAndCorrectInstallDirectory", ksa::CheckAndCorrectInstallDirectory},
        {"HideCancelButton", ksa::HideCancelButton},
        {"ShutdownKavra", ksa::ShutdownKavra},
        {"ShutdownTabletDriver", ksa::ShutdownTabletDriver},
        {"InstallKCDFileUI", ksa::InstallKCDFileUI},
        {"InstallKCDFileSilent", ksa::InstallKCDFileSilent},
        {"UninstallKavra", ksa::UninstallKavra},
    };
    const std::string name = argc >= 2 ? argv[1] : "";
    const auto action = actions.find(name);
    if ((action == actions.end() && name != "RecordInstall") || argc > 3) {
        std::cerr << "usage: kavra-setup <action> [<package version>]\n";
        return 2;
    }
    const std::string folder = ProgramFolder();
    const std::string version = argc == 3 ? ProductVersion(argv[2]) : std::string();
    // The machine hive is <install>/var/registry.db; a package's "var" is a link to the hive's
    // folder, and the hive refuses a path through a link: the folder is resolved first.
    std::string hiveFolder = folder + "/var";
    if (char* resolved = realpath(hiveFolder.c_str(), nullptr)) {
        hiveFolder = resolved;
        free(resolved);
    }
    kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, hiveFolder + "/registry.db");
    if (name == "RecordInstall") {
        if (version.empty() || !RecordInstall(folder, version)) {
            std::cerr << "kavra-setup: could not record the install in the machine hive\n";
            return 1;
        }
        return 0;
    }
    std::map<std::string, std::string> properties = {
        {"INSTALLDIR", folder + "/"}, {"CustomActionData", folder + "/"}, {"ProductName", "KavraSuite"},
        {"KAVRAPACKAGED", "1"}};
    if (!version.empty()) properties["ProductVersion"] = version;
    MaintainerScriptContext context(std::move(properties), ReadTexts(folder + "/share/setup/uitext.xml"));
    return action->second(&context) % 256;
}
