#include "KOSFileTypes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kpl/handle.h"
#include "kpl/process.h"
#include "kpl/text.h"

namespace {

namespace fs = std::filesystem;

// A name part that cannot leave its folder or break the formats: letters, digits and "._-"
// stay, every other byte becomes '_'.
std::string SafeName(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
        out += keep ? static_cast<char>(c) : '_';
    }
    if (out.empty() || out.find_first_not_of('.') == std::string::npos) out = "_" + out;
    return out;
}

std::string XmlEscape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A glob pattern that matches the extension literally.
std::string GlobLiteral(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']') {
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// One argument of a desktop entry's Exec key: quoted, with the reserved characters escaped and
// '%' doubled, as the desktop entry format requires.
std::string ExecArgument(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

// A value of a desktop entry key: one line, backslashes escaped.
std::string DesktopValue(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// Writes `content` to `path` unless it holds exactly that already; true when it was written.
bool WriteIfChanged(const fs::path& path, const std::string& content)
{
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream existing;
            existing << in.rdbuf();
            if (existing.str() == content) return false;
        }
    }
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    fs::path temporary = path;
    temporary += ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << content;
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

bool ProgramExists(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

void Refresh(const std::string& tool, const fs::path& folder)
{
    if (!ProgramExists(tool)) return;
    kpl::HANDLE process = kpl::SpawnProcess(tool, {folder.string()});
    if (process != nullptr) kpl::CloseHandle(process); // reaped by the platform
}

} // namespace

std::vector<KOSFileType> KOSParseFileTypes(std::u16string_view text)
{
    std::vector<KOSFileType> types;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(u',', start);
        std::u16string_view item = text.substr(start, comma == std::u16string_view::npos ? text.npos : comma - start);
        KOSFileType type;
        size_t colon = item.find(u':');
        type.extension = std::u16string(item.substr(0, colon));
        if (colon != std::u16string_view::npos) {
            // Decimal, as far as it reads.
            long value = 0;
            for (size_t i = colon + 1; i < item.size() && item[i] >= u'0' && item[i] <= u'9' && value < 100000; ++i)
                value = value * 10 + (item[i] - u'0');
            type.icon = static_cast<int>(value);
        }
        types.push_back(std::move(type));
        if (comma == std::u16string_view::npos) break;
        start = comma + 1;
    }
    return types;
}

bool KOSRegisterFileTypes(std::u16string_view target, std::u16string_view name, const std::vector<KOSFileType>& types,
                          const std::string& dataHome)
{
    if (types.empty() || target.empty()) return false;
    fs::path home;
    if (!dataHome.empty()) {
        home = dataHome;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        home = xdg;
    } else if (const char* user = std::getenv("HOME"); user != nullptr && user[0] == '/') {
        home = fs::path(user) / ".local/share";
    } else {
        return false;
    }
    // Nothing to associate with a program that is not there.
    std::error_code error;
    const std::string program = kpl::ToUtf8(target);
    if (!fs::is_regular_file(program, error)) return false;

    const std::string display = kpl::ToUtf8(name);
    const std::string id = "kavra-" + SafeName(display);
    std::string mime = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    std::string mimeTypes;
    for (const KOSFileType& type : types) {
        const std::string extension = kpl::ToUtf8(type.extension);
        // PROGID: the display name, a dot and the extension.
        const std::string mimeType = "application/x-" + id + "." + SafeName(extension);
        mime += "  <mime-type type=\"" + mimeType + "\">\n    <comment>" + XmlEscape(display + "." + extension) +
                "</comment>\n    <glob pattern=\"*." + XmlEscape(GlobLiteral(extension)) + "\"/>\n  </mime-type>\n";
        mimeTypes += mimeType + ";";
    }
    mime += "</mime-info>\n";
    const std::string desktop = "[Desktop Entry]\nType=Application\nName=" + DesktopValue(display) +
                                "\nExec=" + ExecArgument(program) + " %f\nMimeType=" + mimeTypes +
                                "\nNoDisplay=true\n";

    const fs::path mimeFolder = home / "mime";
    const fs::path applications = home / "applications";
    bool mimeChanged = WriteIfChanged(mimeFolder / "packages" / (id + ".xml"), mime);
    bool desktopChanged = WriteIfChanged(applications / (id + ".desktop"), desktop);
    if (mimeChanged) Refresh("update-mime-database", mimeFolder);
    if (desktopChanged) Refresh("update-desktop-database", applications);
    return mimeChanged || desktopChanged;
}
