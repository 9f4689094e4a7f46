// File associations as freedesktop MIME packages, desktop entries and mimeapps.list defaults.
#include "kpl/filetypes.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <thread>

#include "kpl/event.h"
#include "kpl/handle.h"
#include "kpl/process.h"

namespace kpl {

namespace {

namespace fs = std::filesystem;

constexpr char kDefaultsSection[] = "[Default Applications]";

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

// The program as the first word of an Exec key. It goes unquoted when it holds none of the
// characters the desktop entry format reserves (the generic xdg-open cannot run a quoted
// program); otherwise quoted with '"', '`', '$' and '\' escaped. '%' is doubled either way, and
// the string escape of '\' is applied last, as readers undo it first.
std::string ExecProgram(std::string_view program)
{
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string word;
    if (program.find_first_of(kReserved) == std::string_view::npos) {
        for (char c : program) {
            if (c == '%') word += '%';
            word += c;
        }
    } else {
        word = "\"";
        for (char c : program) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') word += '\\';
            if (c == '%') word += '%';
            word += c;
        }
        word += '"';
    }
    std::string out;
    for (char c : word) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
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

bool ReadFile(const fs::path& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    content = text.str();
    return true;
}

// Writes `content` to `path` unless it holds exactly that already. The file is written beside
// its name and renamed over it.
FileTypeWrite WriteIfChanged(const fs::path& path, const std::string& content)
{
    std::string existing;
    if (ReadFile(path, existing) && existing == content) return FileTypeWrite::Unchanged;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    fs::path temporary = path;
    temporary += ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return FileTypeWrite::Failed;
        out << content;
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, error);
            return FileTypeWrite::Failed;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return FileTypeWrite::Failed;
    }
    return FileTypeWrite::Changed;
}

// The combined outcome of several writes: any failure fails, else any change changes.
FileTypeWrite Combine(std::initializer_list<FileTypeWrite> writes)
{
    FileTypeWrite result = FileTypeWrite::Unchanged;
    for (FileTypeWrite w : writes) {
        if (w == FileTypeWrite::Failed) return FileTypeWrite::Failed;
        if (w == FileTypeWrite::Changed) result = FileTypeWrite::Changed;
    }
    return result;
}

std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty() || folder[0] != '/') continue;
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The database rebuilds of this process. A rebuild syncs every file it writes, which a disk busy
// with other work can stall for seconds, so callers never wait for one: the tool starts at once
// and a watcher thread collects it when it ends. One rebuild of a folder by a tool runs at a time;
// a change made while it runs has it run once more when it ends, so the last rebuild sees every
// change. The process's normal end waits for its rebuilds (up to kExitWait): a program that ends
// leaves no tool writing in its user's folders, which whoever started it may remove at once (an
// install run's private home).
class Rebuilds {
public:
    static Rebuilds& Get()
    {
        static Rebuilds* rebuilds = new Rebuilds; // never destroyed: its thread outlives main()
        return *rebuilds;
    }

    void Start(const std::string& program, const std::string& folder)
    {
        std::lock_guard lock(m_lock);
        for (Rebuild& rebuild : m_rebuilds)
            if (rebuild.program == program && rebuild.folder == folder) {
                rebuild.again = true;
                return;
            }
        HANDLE process = SpawnProcess(program, {folder});
        if (process == nullptr) return;
        if (m_wake == nullptr) m_wake = CreateEvent(EventReset::Auto, false);
        if (m_wake == nullptr || m_rebuilds.size() + 1 >= MAXIMUM_WAIT_OBJECTS) {
            // Nothing to watch it with: it runs on by itself.
            CloseHandle(process);
            return;
        }
        m_rebuilds.push_back({program, folder, process, false});
        if (!m_watching) {
            m_watching = true;
            std::thread([this] { Watch(); }).detach();
            std::atexit([] { Get().Wait(kExitWait); });
        }
        SetEvent(m_wake);
    }

    bool Wait(uint32_t milliseconds)
    {
        std::unique_lock lock(m_lock);
        const auto idle = [this] { return m_rebuilds.empty(); };
        if (milliseconds == INFINITE) {
            m_idle.wait(lock, idle);
            return true;
        }
        return m_idle.wait_for(lock, std::chrono::milliseconds(milliseconds), idle);
    }

private:
    static constexpr uint32_t kExitWait = 10000;

    struct Rebuild {
        std::string program;
        std::string folder;
        HANDLE process;
        bool again;
    };

    void Watch()
    {
        for (;;) {
            std::vector<HANDLE> handles;
            {
                std::lock_guard lock(m_lock);
                handles.push_back(m_wake);
                for (const Rebuild& rebuild : m_rebuilds) handles.push_back(rebuild.process);
            }
            const uint32_t result =
                WaitForMultipleObjects(static_cast<uint32_t>(handles.size()), handles.data(), false, INFINITE);
            if (result == WAIT_OBJECT_0 || result == WAIT_FAILED) {
                if (result == WAIT_FAILED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            std::lock_guard lock(m_lock);
            for (auto it = m_rebuilds.begin(); it != m_rebuilds.end();) {
                if (WaitForSingleObject(it->process, 0) != WAIT_OBJECT_0) {
                    ++it;
                    continue;
                }
                CloseHandle(it->process);
                it->process = it->again ? SpawnProcess(it->program, {it->folder}) : nullptr;
                it->again = false;
                if (it->process == nullptr) it = m_rebuilds.erase(it);
                else ++it;
            }
            if (m_rebuilds.empty()) m_idle.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_idle;
    std::vector<Rebuild> m_rebuilds;
    HANDLE m_wake = nullptr;
    bool m_watching = false;
};

// Rebuilds one database with its tool, when the tool is installed, without waiting for it.
void Refresh(const std::string& tool, const fs::path& folder)
{
    const std::string program = FindProgram(tool);
    if (!program.empty()) Rebuilds::Get().Start(program, folder.string());
}

fs::path HomeFolder(const std::string& given, const char* variable, const char* fallback)
{
    if (!given.empty()) return given;
    if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/') return xdg;
    if (const char* user = std::getenv("HOME"); user != nullptr && user[0] == '/') return fs::path(user) / fallback;
    return {};
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Sets (entry not empty) or removes (entry empty: only lines naming `owner`) the default of
// each type in the [Default Applications] group.
FileTypeWrite UpdateDefaults(const fs::path& file, const std::vector<std::string>& mimeTypes, const std::string& entry,
                    const std::string& owner)
{
    std::string text;
    ReadFile(file, text);
    std::vector<std::string> lines = Lines(text);
    size_t section = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == kDefaultsSection) {
            section = i;
            break;
        }
    if (section == lines.size()) {
        if (entry.empty()) return FileTypeWrite::Unchanged;
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.emplace_back(kDefaultsSection);
    }
    for (const std::string& type : mimeTypes) {
        const std::string key = type + "=";
        size_t end = section + 1;
        while (end < lines.size() && (lines[end].empty() || lines[end][0] != '[')) ++end;
        size_t found = end;
        for (size_t i = section + 1; i < end; ++i)
            if (lines[i].rfind(key, 0) == 0) {
                found = i;
                break;
            }
        if (!entry.empty()) {
            const std::string line = key + entry + ";";
            if (found == end) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section + 1), line);
            else lines[found] = line;
        } else if (found != end && lines[found] == key + owner + ";") {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(found));
        }
    }
    return WriteIfChanged(file, Join(lines));
}

bool RemoveFile(const fs::path& path)
{
    std::error_code error;
    return fs::remove(path, error);
}

// Whether the machine's own data folders ($XDG_DATA_DIRS, else /usr/local/share and /usr/share)
// name a program for every one of `types` in their desktop database (applications/mimeinfo.cache),
// as an installed package's entries do. MIME types compare without case.
bool MachineHandles(const std::vector<FileType>& types)
{
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs != nullptr && *dirs != 0 ? dirs : "/usr/local/share/:/usr/share/";
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    std::vector<std::string> handled;
    for (size_t start = 0; start <= list.size();) {
        const size_t colon = std::min(list.find(':', start), list.size());
        const std::string dir = list.substr(start, colon - start);
        start = colon + 1;
        if (dir.empty() || dir[0] != '/') continue;
        std::ifstream cache(fs::path(dir) / "applications" / "mimeinfo.cache");
        for (std::string line; std::getline(cache, line);) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos && equals + 1 < line.size()) handled.push_back(lower(line.substr(0, equals)));
        }
    }
    for (const FileType& type : types)
        if (std::find(handled.begin(), handled.end(), lower(type.mimeType)) == handled.end()) return false;
    return true;
}

} // namespace

bool WaitForFileTypeRefresh(uint32_t milliseconds) { return Rebuilds::Get().Wait(milliseconds); }

std::string SafeFileTypeName(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        out += keep ? static_cast<char>(c) : '_';
    }
    if (out.empty() || out.find_first_not_of('.') == std::string::npos) out = "_" + out;
    return out;
}

std::string MimeTypeOfClass(std::string_view className)
{
    std::string name = SafeFileTypeName(className);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return "application/x-" + name;
}

FileTypeWrite RegisterFileTypes(const FileTypeOwner& owner, const std::vector<FileType>& types,
                                const FileTypeFolders& folders)
{
    if (types.empty() || owner.program.empty()) return FileTypeWrite::Failed;
    std::error_code error;
    if (!fs::is_regular_file(owner.program, error)) return FileTypeWrite::Failed;
    // The machine's entries (an installed package's) serve every user: the user gets none of
    // their own, which would outlive the package and point at its removed programs, and those an
    // earlier run wrote go.
    if (MachineHandles(types)) {
        std::vector<std::string> mimeTypes;
        for (const FileType& type : types) mimeTypes.push_back(type.mimeType);
        return UnregisterFileTypes(owner.id, mimeTypes, folders) ? FileTypeWrite::Changed : FileTypeWrite::Unchanged;
    }
    const fs::path data = HomeFolder(folders.dataHome, "XDG_DATA_HOME", ".local/share");
    if (data.empty()) return FileTypeWrite::Failed;
    const std::string id = SafeFileTypeName(owner.id);

    std::string mime = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    std::string mimeTypes;
    std::vector<std::string> typeNames;
    for (const FileType& type : types) {
        mime += "  <mime-type type=\"" + XmlEscape(type.mimeType) + "\">\n    <comment>" + XmlEscape(type.comment) +
                "</comment>\n    <glob pattern=\"*." + XmlEscape(GlobLiteral(type.extension)) +
                "\"/>\n  </mime-type>\n";
        mimeTypes += type.mimeType + ";";
        typeNames.push_back(type.mimeType);
    }
    mime += "</mime-info>\n";
    const std::string desktop = "[Desktop Entry]\nType=Application\nName=" + DesktopValue(owner.name) +
                                "\nExec=" + ExecProgram(owner.program) + " %f\nMimeType=" + mimeTypes +
                                "\nNoDisplay=true\n";

    const fs::path mimeFolder = data / "mime";
    const fs::path applications = data / "applications";
    const FileTypeWrite mimeWrite = WriteIfChanged(mimeFolder / "packages" / (id + ".xml"), mime);
    const FileTypeWrite desktopWrite = WriteIfChanged(applications / (id + ".desktop"), desktop);
    FileTypeWrite defaultsWrite = FileTypeWrite::Unchanged;
    if (owner.makeDefault) {
        const fs::path config = HomeFolder(folders.configHome, "XDG_CONFIG_HOME", ".config");
        defaultsWrite = config.empty() ? FileTypeWrite::Failed
                                       : UpdateDefaults(config / "mimeapps.list", typeNames, id + ".desktop", {});
    }
    if (mimeWrite == FileTypeWrite::Changed) Refresh("update-mime-database", mimeFolder);
    if (desktopWrite == FileTypeWrite::Changed) Refresh("update-desktop-database", applications);
    return Combine({mimeWrite, desktopWrite, defaultsWrite});
}

bool UnregisterFileTypes(std::string_view ownerId, const std::vector<std::string>& mimeTypes,
                         const FileTypeFolders& folders)
{
    const fs::path data = HomeFolder(folders.dataHome, "XDG_DATA_HOME", ".local/share");
    if (data.empty()) return false;
    const std::string id = SafeFileTypeName(ownerId);
    const fs::path mimeFolder = data / "mime";
    const fs::path applications = data / "applications";
    const bool mimeRemoved = RemoveFile(mimeFolder / "packages" / (id + ".xml"));
    const bool desktopRemoved = RemoveFile(applications / (id + ".desktop"));
    bool defaultsChanged = false;
    const fs::path config = HomeFolder(folders.configHome, "XDG_CONFIG_HOME", ".config");
    if (!config.empty() && !mimeTypes.empty())
        defaultsChanged =
            UpdateDefaults(config / "mimeapps.list", mimeTypes, {}, id + ".desktop") == FileTypeWrite::Changed;
    if (mimeRemoved) Refresh("update-mime-database", mimeFolder);
    if (desktopRemoved) Refresh("update-desktop-database", applications);
    return mimeRemoved || desktopRemoved || defaultsChanged;
}

} // namespace kpl
