#include "kpl/folders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files_internal.h"
#include "kpl/error.h"
#include "kpl/files.h"
#include "kpl/text.h"

namespace kpl {
namespace {

using detail::ErrorFromErrno;

bool Fail(uint32_t error)
{
    SetLastError(error);
    return false;
}

// An environment variable holding an absolute UTF-8 path, without trailing '/'; empty when it
// is unset, relative or not UTF-8.
std::string AbsoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    std::string path = value;
    std::u16string check;
    if (!Utf8ToUtf16(path, check)) return {};
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string HomeFolder()
{
    std::string home = AbsoluteFromEnvironment("HOME");
    if (!home.empty()) return home;
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        home = found->pw_dir;
        while (home.size() > 1 && home.back() == '/') home.pop_back();
    }
    return home;
}

// Makes every missing level of the absolute path `dir` with `mode` (less the umask).
bool MakeFolders(const std::string& dir, mode_t mode)
{
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? true : Fail(ERROR_PATH_NOT_FOUND);
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        const std::string level = dir.substr(0, pos);
        if (mkdir(level.c_str(), mode) == 0) continue;
        if (errno != EEXIST) return Fail(ErrorFromErrno(errno, level));
        if (stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    }
    return true;
}

std::u16string Join(std::u16string_view parent, std::u16string_view name)
{
    std::u16string path(parent);
    if (path.empty() || path.back() != u'/') path += u'/';
    path += name;
    return path;
}

} // namespace

bool GetUserDataFolder(std::u16string& out)
{
    out.clear();
    std::string path = AbsoluteFromEnvironment("XDG_DATA_HOME");
    if (path.empty()) {
        path = HomeFolder();
        if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
        path += path == "/" ? ".local/share" : "/.local/share";
    }
    if (!MakeFolders(path, 0700)) return false;
    out = FromUtf8(path);
    return true;
}

bool GetCommonDataFolder(std::u16string_view installFolder, std::u16string& out)
{
    out.clear();
    if (installFolder.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    const std::u16string folder = Join(installFolder, u"var");
    std::string path;
    if (!detail::ToNativePath(folder, path)) return false;
    if (mkdir(path.c_str(), 0755) != 0) {
        if (errno != EEXIST) return Fail(ErrorFromErrno(errno, path));
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    }
    out = folder;
    return true;
}

std::string ParseDocumentsFolder(std::string_view text, std::string_view home)
{
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR";
    std::string found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string_view::npos || line.compare(i, kKey.size(), kKey) != 0) continue;
        i = line.find_first_not_of(" \t", i + kKey.size());
        if (i == std::string_view::npos || line[i] != '=') continue;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string_view::npos || line[i] != '"') continue;
        ++i;
        std::string path;
        if (line.compare(i, 5, "$HOME") == 0 && (i + 5 == line.size() || line[i + 5] == '/' || line[i + 5] == '"')) {
            path = home;
            i += 5;
        } else if (i >= line.size() || line[i] != '/') {
            continue;
        }
        bool closed = false;
        for (; i < line.size(); ++i) {
            if (line[i] == '"') {
                closed = true;
                break;
            }
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            path += line[i];
        }
        std::u16string check;
        if (!closed || path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
            !Utf8ToUtf16(path, check))
            continue;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        found = std::move(path);
    }
    return found;
}

bool GetDocumentsFolder(std::u16string& out)
{
    out.clear();
    const std::string home = HomeFolder();
    if (home.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    std::string config = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    if (config.empty()) config = home == "/" ? "/.config" : home + "/.config";
    std::string text;
    std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
    constexpr size_t kLimit = 1 << 16; // far more than the file ever holds
    char chunk[4096];
    while (file && text.size() < kLimit) {
        file.read(chunk, sizeof(chunk));
        text.append(chunk, static_cast<size_t>(file.gcount()));
    }
    const std::string documents = ParseDocumentsFolder(text, home == "/" ? std::string() : home);
    struct stat st {};
    out = FromUtf8(!documents.empty() && stat(documents.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? documents : home);
    return true;
}

std::u16string GetTempFolder()
{
    const std::string tmp = AbsoluteFromEnvironment("TMPDIR");
    return tmp.empty() ? std::u16string(u"/tmp") : FromUtf8(tmp);
}

bool GetRuntimeFolder(std::u16string& out)
{
    out.clear();
    const std::string runtime = AbsoluteFromEnvironment("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.empty() && stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
        return CreatePrivateFolder(FromUtf8(runtime), u"kavra", out);
    return CreatePrivateFolder(u"/tmp", u"kavra-" + FromUtf8(std::to_string(geteuid())), out);
}

bool CreatePrivateFolder(std::u16string_view parent, std::u16string_view name, std::u16string& out)
{
    out.clear();
    if (name.empty() || name == u"." || name == u".." || name.find(u'/') != std::u16string_view::npos ||
        name.find(u'\0') != std::u16string_view::npos)
        return Fail(ERROR_INVALID_NAME);
    std::string parentPath, leaf;
    if (!detail::ToNativePath(parent, parentPath) || !detail::ToNativePath(name, leaf)) return false;

    const int dir = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Fail(ErrorFromErrno(errno, parentPath));
    bool ok = false;
    uint32_t error = ERROR_ACCESS_DENIED;
    const bool made = mkdirat(dir, leaf.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
        error = ErrorFromErrno(errno, parentPath + "/" + leaf);
    } else {
        // Never through a link: whatever is there must itself be a folder we own.
        const int fd = openat(dir, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid()) {
            if ((st.st_mode & 07777) == 0700) {
                ok = true;
            } else if (made) {
                ok = fchmod(fd, 0700) == 0; // the umask took bits away
            }
        } else if (fd < 0 && errno != ELOOP && errno != ENOTDIR) {
            error = ErrorFromErrno(errno, parentPath + "/" + leaf);
        }
        if (fd >= 0) close(fd);
    }
    close(dir);
    if (!ok) return Fail(error);
    out = Join(parent, name);
    return true;
}

} // namespace kpl
