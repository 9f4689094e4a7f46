#include "KWSFileIcons.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

// Named rather than anonymous: the module builds as unity sources.
namespace kws_file_icons {

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// The value of "type:value" lines of a database file under each data folder, first folder wins.
std::string LookUpTypeFile(const char* file, const std::string& mimeType)
{
    for (const std::string& folder : KWSDataFolders()) {
        std::ifstream in(folder + "/mime/" + file);
        std::string line;
        while (std::getline(in, line)) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos && line.compare(0, colon, mimeType) == 0 && colon == mimeType.size())
                return line.substr(colon + 1);
        }
    }
    return {};
}

int ToInt(const std::string& text, int fallback)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || value < 0 || value > 100000) return fallback;
    return static_cast<int>(value);
}

// The first index.theme of the theme in the icon folders; none when no folder has one.
std::optional<KWS_ICON_THEME> ReadTheme(const std::vector<std::string>& iconFolders, const std::string& theme)
{
    for (const std::string& folder : iconFolders) {
        std::ifstream in(folder + "/" + theme + "/index.theme");
        if (in) return KWSParseIconTheme(in);
    }
    return std::nullopt;
}

// The PNG of `name` in the theme closest to `size`; empty when the theme has none.
std::string FindInTheme(const std::vector<std::string>& iconFolders, const KWS_ICON_THEME& theme,
                        const std::string& themeName, const std::string& name, int size)
{
    std::string best;
    int bestDistance = INT_MAX;
    for (const KWS_ICON_THEME_DIRECTORY& d : theme.directories) {
        const int distance = std::abs(d.size - size);
        if (distance >= bestDistance) continue;
        for (const std::string& folder : iconFolders) {
            const std::string file = folder + "/" + themeName + "/" + d.name + "/" + name + ".png";
            if (!IsFile(file)) continue;
            best = file;
            bestDistance = distance;
            break;
        }
    }
    return best;
}

} // namespace kws_file_icons

using namespace kws_file_icons;

std::vector<std::string> KWSDataFolders()
{
    std::vector<std::string> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home != nullptr && *home != 0) {
        folders.emplace_back(home);
    } else if (const char* user = std::getenv("HOME"); user != nullptr && *user != 0) {
        folders.push_back(std::string(user) + "/.local/share");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs != nullptr && *dirs != 0 ? dirs : "/usr/local/share:/usr/share";
    for (const std::string& folder : Split(list, ':'))
        if (!folder.empty()) folders.push_back(folder);
    return folders;
}

std::string KWSMimeTypeOfName(const std::string& fileName)
{
    if (fileName.empty()) return {};
    std::string best;
    int bestWeight = -1;
    size_t bestLength = 0;
    for (const std::string& folder : KWSDataFolders()) {
        std::ifstream in(folder + "/mime/globs2");
        KWSMatchGlobs(in, fileName, best, bestWeight, bestLength);
    }
    return best;
}

std::vector<std::string> KWSIconNamesOfType(const std::string& mimeType)
{
    std::vector<std::string> names;
    if (mimeType.empty()) return names;
    auto add = [&](const std::string& name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    add(LookUpTypeFile("icons", mimeType));
    std::string dashed = mimeType;
    std::replace(dashed.begin(), dashed.end(), '/', '-');
    add(dashed);
    add(LookUpTypeFile("generic-icons", mimeType));
    const size_t slash = mimeType.find('/');
    if (slash != std::string::npos) add(mimeType.substr(0, slash) + "-x-generic");
    return names;
}

std::vector<std::string> KWSIconNamesOfProgram(const std::string& program)
{
    std::vector<std::string> names;
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(program, error);
    if (error) return names;
    const auto resolves = [&](std::string command) {
        if (command.empty()) return false;
        if (command.front() == '"' && command.size() > 1 && command.back() == '"')
            command = command.substr(1, command.size() - 2);
        std::vector<std::string> candidates;
        if (command.find('/') != std::string::npos) {
            candidates.push_back(command);
        } else if (const char* path = std::getenv("PATH"); path != nullptr) {
            const std::string list = path;
            for (size_t start = 0; start <= list.size();) {
                const size_t colon = std::min(list.find(':', start), list.size());
                if (colon > start) candidates.push_back(list.substr(start, colon - start) + "/" + command);
                start = colon + 1;
            }
        }
        for (const std::string& candidate : candidates) {
            std::error_code failed;
            if (std::filesystem::canonical(candidate, failed) == target && !failed) return true;
        }
        return false;
    };
    for (const std::string& folder : KWSDataFolders()) {
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/applications", failed)) {
            if (entry.path().extension() != ".desktop") continue;
            std::ifstream in(entry.path());
            std::string line, tryExec, exec, icon;
            bool main = false;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty() && line.front() == '[') main = line == "[Desktop Entry]";
                else if (main && line.rfind("TryExec=", 0) == 0) tryExec = line.substr(8);
                else if (main && line.rfind("Exec=", 0) == 0) exec = line.substr(5, line.find(' ', 5) - 5);
                else if (main && line.rfind("Icon=", 0) == 0) icon = line.substr(5);
            }
            if (!icon.empty() && resolves(tryExec.empty() ? exec : tryExec)) names.push_back(icon);
        }
    }
    return names;
}

std::string KWSFindIconFile(const std::string& iconName, int size)
{
    // Icon names come from the database; one with a path in it is not an icon name.
    if (iconName.empty() || iconName.find('/') != std::string::npos || iconName == "." || iconName == "..") return {};
    const std::vector<std::string> dataFolders = KWSDataFolders();
    std::vector<std::string> iconFolders;
    if (const char* user = std::getenv("HOME"); user != nullptr && *user != 0)
        iconFolders.push_back(std::string(user) + "/.icons");
    for (const std::string& folder : dataFolders) iconFolders.push_back(folder + "/icons");

    // Adwaita and what it inherits, hicolor last; each theme once.
    std::vector<std::string> order{"Adwaita"};
    std::set<std::string> seen;
    for (size_t i = 0; i < order.size() && i < 32; ++i) {
        const std::string themeName = order[i];
        if (!seen.insert(themeName).second) continue;
        const std::optional<KWS_ICON_THEME> theme = ReadTheme(iconFolders, themeName);
        if (theme) {
            std::string file = FindInTheme(iconFolders, *theme, themeName, iconName, size);
            if (!file.empty()) return file;
            for (const std::string& parent : theme->inherits)
                if (!parent.empty() && parent.find('/') == std::string::npos) order.push_back(parent);
        }
        if (i + 1 == order.size() && seen.count("hicolor") == 0) order.emplace_back("hicolor");
    }
    for (const std::string& folder : dataFolders) {
        const std::string file = folder + "/pixmaps/" + iconName + ".png";
        if (IsFile(file)) return file;
    }
    return {};
}

KWS_ICON_THEME KWSParseIconTheme(std::istream& in)
{
    KWS_ICON_THEME out;
    std::string line, section;
    std::vector<std::string> listed;
    std::vector<KWS_ICON_THEME_DIRECTORY> all;
    KWS_ICON_THEME_DIRECTORY* current = nullptr;
    int scale = 1;
    auto close = [&] {
        if (current != nullptr && scale != 1) current->size = 0; // scaled copies are for other screens
        current = nullptr;
        scale = 1;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            close();
            section = line.substr(1, line.size() - 2);
            if (section != "Icon Theme") {
                all.push_back({section, 0});
                current = &all.back();
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (section == "Icon Theme") {
            if (key == "Directories") listed = Split(value, ',');
            else if (key == "Inherits") out.inherits = Split(value, ',');
            continue;
        }
        if (current == nullptr) continue;
        if (key == "Size") current->size = ToInt(value, 0);
        else if (key == "Scale") scale = ToInt(value, 1);
    }
    close();
    for (const KWS_ICON_THEME_DIRECTORY& d : all)
        if (d.size > 0 && std::find(listed.begin(), listed.end(), d.name) != listed.end()) out.directories.push_back(d);
    return out;
}

void KWSMatchGlobs(std::istream& in, const std::string& fileName, std::string& best, int& bestWeight,
                   size_t& bestLength)
{
    const std::string lower = Lower(fileName);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // weight:type:glob[:flags]
        const std::vector<std::string> fields = Split(line, ':');
        if (fields.size() < 3 || fields[1].empty() || fields[2].empty()) continue;
        const int weight = ToInt(fields[0], 50);
        const std::string& type = fields[1];
        const std::string& glob = fields[2];
        const bool caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
        const std::string& subject = caseSensitive ? fileName : lower;
        const std::string pattern = caseSensitive ? glob : Lower(glob);
        if (fnmatch(pattern.c_str(), subject.c_str(), FNM_PERIOD) != 0) continue;
        if (weight > bestWeight || (weight == bestWeight && glob.size() > bestLength)) {
            best = type;
            bestWeight = weight;
            bestLength = glob.size();
        }
    }
}
