#include "KOSFileSystemImpl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "KOSCoreGlobals.h"
#include "kpl/folders.h"
#include "kpl/format.h"
#include "kpl/process.h"
#include "kpl/text.h"
#include "kpl/thread.h"

#define FS_LOG(function, ...) \
    KOS_LOG("KOSFileSystemImpl", __LINE__, "KOSFileSystemImpl::" function, KOS_LOG_FAILURE, this, __VA_ARGS__)

namespace {

constexpr char16_t kSeparator = u'/';
constexpr uint32_t kMoveAttempts = 50;
constexpr uint32_t kMovePauseMs = 20;

// `folder` and `name` with one separator between them.
std::u16string Join(std::u16string_view folder, std::u16string_view name)
{
    std::u16string path(folder);
    if (path.empty() || path.back() != kSeparator) path += kSeparator;
    path += name;
    return path;
}

// The install sub-folders of the ids 0x20000 and up, in id order.
constexpr const char16_t* kInstallFolders[] = {u"system", u"resources", u"help", u"shortcuts",
                                               u"tools",  u"apps",      u"devices"};

} // namespace

KOSFileSystemImpl* KOSFileSystemImpl::Create(const char16_t* baseFolder)
{
    KOSStringImpl* base = KOSStringImpl::Create(baseFolder);
    KOSStringImpl* current = KOSStringImpl::Create(baseFolder);
    KOSFileSystemImpl* fs = nullptr;
    if (base != nullptr && current != nullptr) fs = new (std::nothrow) KOSFileSystemImpl(base, current);
    if (fs == nullptr) {
        KOSSafeRelease(base);
        KOSSafeRelease(current);
    }
    return fs;
}

KOSFileSystemImpl::~KOSFileSystemImpl()
{
    KOSSafeRelease(m_base);
    KOSSafeRelease(m_current);
    KOSSafeRelease(m_stack);
}

bool KOSFileSystemImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSFileSystem, IID_KOSInterface);
}

// ---- Internals ---------------------------------------------------------------------------------

std::u16string KOSFileSystemImpl::Resolve(std::u16string_view name) const
{
    if (!name.empty() && name[0] == kSeparator) return std::u16string(name);
    return Join(Current(), name);
}

bool KOSFileSystemImpl::Enter(const std::u16string& path)
{
    if (!kpl::CanEnterDirectory(path)) return false;
    m_current->Set(path.c_str());
    return true;
}

bool KOSFileSystemImpl::Push()
{
    if (m_stack == nullptr && (m_stack = KOSListImpl::Create()) == nullptr) return false;
    KOSStringImpl* saved = KOSStringImpl::Create(Current().c_str());
    if (saved == nullptr) return false;
    m_stack->AddTail(saved);
    saved->Release();
    return true;
}

void KOSFileSystemImpl::Pop()
{
    KOSInterface* saved = nullptr;
    if (m_stack == nullptr || !m_stack->TakeTail(&saved) || saved == nullptr) return;
    KOSSafeRelease(m_current);
    m_current = static_cast<KOSStringImpl*>(saved);
}

std::vector<std::u16string> KOSFileSystemImpl::ListCurrent(kpl::FindKind kind) const
{
    std::vector<std::u16string> names;
    kpl::FindFiles(Join(Current(), u"*"), kind, names);
    return names;
}

bool KOSFileSystemImpl::MakeList(const char16_t* pattern, kpl::FindKind kind, KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KOSListImpl* list = KOSListImpl::Create();
    if (list == nullptr) return false;
    // A folder that cannot be read gives an empty list: the list itself was made.
    std::vector<std::u16string> names;
    kpl::FindFiles(Resolve(pattern != nullptr ? pattern : u"*"), kind, names);
    for (const std::u16string& name : names) {
        KOSStringImpl* item = KOSStringImpl::Create(name.c_str());
        if (item == nullptr) {
            list->Release();
            return false;
        }
        list->AddTail(item);
        item->Release();
    }
    *out = list;
    return true;
}

bool KOSFileSystemImpl::StandardFolder(uint32_t id, std::u16string& path)
{
    const std::u16string& base = m_base->Text();
    switch (id) {
    case KOS_FOLDER_BASE:
        path = base;
        return true;
    case KOS_FOLDER_USER_DATA:
        return kpl::GetUserDataFolder(path);
    case KOS_FOLDER_COMMON_DATA:
        return kpl::GetCommonDataFolder(base, path);
    case KOS_FOLDER_TEMP:
        path = kpl::GetTempFolder();
        if (path.empty()) {
            FS_LOG("ChangeDirectory", u"_GetTempPath failed");
            return false;
        }
        return true;
    case KOS_FOLDER_PROCESS_TEMP: {
        // Inside the user's private runtime folder, made 0700 without following a planted link.
        std::u16string runtime;
        if (!kpl::GetRuntimeFolder(runtime)) return false;
        const std::u16string name = kpl::Format(u"kavra_0x%08x", kpl::GetCurrentProcessId());
        return kpl::CreatePrivateFolder(runtime, name, path);
    }
    default:
        if (id >= KOS_FOLDER_SYSTEM && id <= KOS_FOLDER_DEVICES) {
            path = Join(base, kInstallFolders[id - KOS_FOLDER_SYSTEM]);
            return true;
        }
        FS_LOG("ChangeDirectory", u"Invalid directory '%d'", static_cast<int>(id));
        return false;
    }
}

// ---- Folders -----------------------------------------------------------------------------------

bool KOSFileSystemImpl::ChangeDirectoryPath(const char16_t* path)
{
    if (path == nullptr) return false;
    return Enter(Resolve(path));
}

bool KOSFileSystemImpl::ChangeDirectory(uint32_t id)
{
    // The current folder moves only once the standard folder is known to be enterable.
    if (!kpl::CanEnterDirectory(m_base->Text())) return false;
    std::u16string path;
    if (!StandardFolder(id, path)) return false;
    return Enter(path);
}

bool KOSFileSystemImpl::ChangeToParent()
{
    const size_t cut = Current().rfind(kSeparator);
    if (cut == std::u16string::npos) return false;
    return Enter(cut == 0 ? std::u16string(1, kSeparator) : Current().substr(0, cut));
}

bool KOSFileSystemImpl::GetCurrentDirectory(KOSString** out)
{
    if (out == nullptr) return false;
    *out = KOSStringImpl::Create(Current().c_str());
    return *out != nullptr;
}

bool KOSFileSystemImpl::CreateDirectory(const char16_t* path)
{
    if (path == nullptr) return false;
    const std::u16string resolved = Resolve(path);
    if (resolved.size() < 2) {
        FS_LOG("CreateDirectory", u"Invalid directory '%ls'", resolved.c_str());
        return false;
    }
    if (resolved[0] != kSeparator) {
        FS_LOG("CreateDirectory", u"Unable to create directory '%ls' (%d)", resolved.c_str(), -1);
        return false;
    }
    // Level by level from the root, each made at its own full path. The first level that cannot
    // be entered ends the walk: the levels below it cannot be made where they belong.
    for (size_t begin = 1; begin <= resolved.size();) {
        size_t end = resolved.find(kSeparator, begin);
        if (end == std::u16string::npos) end = resolved.size();
        if (end > begin) {
            const std::u16string level = resolved.substr(0, end);
            kpl::CreateDirectory(level); // an existing level is fine
            if (!kpl::CanEnterDirectory(level)) {
                FS_LOG("CreateDirectory", u"Failed to create directory '%ls'", resolved.c_str());
                return false;
            }
        }
        begin = end + 1;
    }
    return true;
}

bool KOSFileSystemImpl::RemoveDirectory(const char16_t* path, bool recursive)
{
    if (path == nullptr) return false;
    const std::u16string resolved = Resolve(path);
    // A link is removed as a link: the tree it points to is not ours to empty.
    const uint32_t attributes = kpl::GetFileAttributes(resolved);
    if (attributes != kpl::INVALID_FILE_ATTRIBUTES && (attributes & kpl::FILE_ATTRIBUTE_REPARSE_POINT))
        return kpl::RemoveDirectory(resolved);

    if (!Push()) return false;
    if (!Enter(resolved)) {
        Pop();
        return false;
    }
    if (recursive) {
        const std::vector<std::u16string> folders = ListCurrent(kpl::FindKind::Folders);
        const std::vector<std::u16string> files = ListCurrent(kpl::FindKind::Files);
        for (const std::u16string& name : files) RemoveFile(name.c_str());
        for (const std::u16string& name : folders) RemoveDirectory(name.c_str(), true);
    }
    const bool removed = kpl::RemoveDirectory(Current());
    Pop();
    return removed;
}

bool KOSFileSystemImpl::RenameDirectory(const char16_t* from, const char16_t* to) { return RenameFile(from, to); }

bool KOSFileSystemImpl::MoveDirectory(const char16_t* from, const char16_t* to)
{
    for (uint32_t attempt = 1; attempt <= kMoveAttempts; ++attempt) {
        if (RenameFile(from, to)) return true;
        if (attempt < kMoveAttempts) kpl::Sleep(kMovePauseMs);
    }
    FS_LOG("MoveDirectory", u"Unable to move directory '%ls' to '%ls'", from, to);
    return false;
}

namespace {

// When `from` is a symbolic link, makes `to` a link of the same text instead of copying what it
// leads to (a link back to a folder above would otherwise be copied into itself until the path
// grows too long, and a link out of the tree would pull that tree in). False when `from` is no
// link; `ok` then tells whether the link was made.
bool CopyLink(const std::u16string& from, const std::u16string& to, bool& ok)
{
    std::string source, target;
    struct stat st {};
    if (!kpl::Utf16ToUtf8(from, source) || !kpl::Utf16ToUtf8(to, target) || ::lstat(source.c_str(), &st) != 0 ||
        !S_ISLNK(st.st_mode))
        return false;
    std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(source.c_str(), text.data(), text.size());
    ok = length >= 0 && static_cast<size_t>(length) < text.size();
    if (!ok) return true;
    text.resize(static_cast<size_t>(length));
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode)) ::unlink(target.c_str());
    ok = ::symlink(text.c_str(), target.c_str()) == 0;
    return true;
}

} // namespace

bool KOSFileSystemImpl::CopyDirectory(const char16_t* source, const char16_t* destination)
{
    if (source == nullptr || destination == nullptr) return false;
    if (!Push()) return false;
    CreateDirectory(destination);
    if (!ChangeDirectoryPath(destination)) {
        FS_LOG("CopyDirectory", u"Destination directory '%ls' doesn't exist", destination);
        Pop();
        return false;
    }
    const std::u16string target = Current();
    Pop();

    if (!Push()) return false;
    if (!ChangeDirectoryPath(source)) {
        FS_LOG("CopyDirectory", u"Source directory '%ls' doesn't exist", source);
        Pop();
        return false;
    }
    const std::vector<std::u16string> folders = ListCurrent(kpl::FindKind::Folders);
    const std::vector<std::u16string> files = ListCurrent(kpl::FindKind::Files);
    bool ok = true;
    // Links are copied as links, never followed.
    for (size_t i = 0; ok && i < files.size(); ++i)
        if (!CopyLink(Join(Current(), files[i]), Join(target, files[i]), ok))
            ok = CopyFile(files[i].c_str(), Join(target, files[i]).c_str());
    // Sub-folders by full path: a relative source would otherwise resolve against itself.
    for (size_t i = 0; ok && i < folders.size(); ++i)
        if (!CopyLink(Join(Current(), folders[i]), Join(target, folders[i]), ok))
            ok = CopyDirectory(Join(Current(), folders[i]).c_str(), Join(target, folders[i]).c_str());
    Pop();
    if (!ok) FS_LOG("CopyDirectory", u"Failed to copy one or more files/sub-directories");
    return ok;
}

// ---- Files -------------------------------------------------------------------------------------

bool KOSFileSystemImpl::GetFullPath(const char16_t* name, KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (name == nullptr) return false;
    std::u16string path = Current();
    path += kSeparator;
    path += name;
    *out = KOSStringImpl::Create(path.c_str());
    return *out != nullptr;
}

bool KOSFileSystemImpl::RemoveFile(const char16_t* name)
{
    if (name == nullptr) return false;
    const std::u16string path = Resolve(name);
    const uint32_t attributes = kpl::GetFileAttributes(path);
    if (attributes == kpl::INVALID_FILE_ATTRIBUTES) {
        // Only a file that is not there counts as removed; a path that cannot be looked at
        // (no permission, too long) is a failure.
        const uint32_t error = kpl::GetLastError();
        return error == kpl::ERROR_FILE_NOT_FOUND || error == kpl::ERROR_PATH_NOT_FOUND;
    }
    if (attributes & kpl::FILE_ATTRIBUTE_READONLY) {
        const uint32_t keep = attributes & kpl::FILE_ATTRIBUTE_HIDDEN;
        if (!kpl::SetFileAttributes(path, keep != 0 ? keep : kpl::FILE_ATTRIBUTE_NORMAL)) {
            FS_LOG("RemoveFile", u"Unable to remove read-only attribute from file '%ls'", name);
            return false;
        }
    }
    // A file that a stream holds open for writing keeps its lock: it cannot go until it is closed.
    const int held = ::open(kpl::ToUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(held);
        kpl::SetLastError(kpl::ERROR_ACCESS_DENIED);
        return false;
    }
    const bool removed = kpl::DeleteFile(path);
    if (held >= 0) ::close(held);
    return removed;
}

bool KOSFileSystemImpl::RenameFile(const char16_t* from, const char16_t* to) { return MoveFile(from, to); }

bool KOSFileSystemImpl::MoveFile(const char16_t* from, const char16_t* to)
{
    if (from == nullptr || to == nullptr) return false;
    const std::u16string source = Resolve(from);
    if (kpl::GetFileAttributes(source) == kpl::INVALID_FILE_ATTRIBUTES) return false;
    if (kpl::MoveFile(source, Resolve(to))) return true;
    FS_LOG("MoveFile", u"Unable to rename file '%ls' to '%ls'", from, to);
    return false;
}

bool KOSFileSystemImpl::CopyFile(const char16_t* from, const char16_t* to)
{
    if (from == nullptr || to == nullptr) return false;
    if (kpl::CopyFile(Resolve(from), Resolve(to))) return true;
    FS_LOG("CopyFile", u"Unable to copy file '%ls' to '%ls'", from, to);
    return false;
}

bool KOSFileSystemImpl::GetFiles(const char16_t* pattern, KOSList** out, uint32_t /*flag*/)
{
    return MakeList(pattern, kpl::FindKind::Files, out);
}

bool KOSFileSystemImpl::GetDirectories(const char16_t* pattern, KOSList** out, uint32_t /*flag*/)
{
    return MakeList(pattern, kpl::FindKind::Folders, out);
}

bool KOSFileSystemImpl::GetAttributes(const char16_t* name, uint32_t* out)
{
    if (out == nullptr) return false;
    *out = 0;
    if (name == nullptr) return false;
    const uint32_t attributes = kpl::GetFileAttributes(Resolve(name));
    if (attributes == kpl::INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & kpl::FILE_ATTRIBUTE_HIDDEN) *out |= KOS_FILE_HIDDEN;
    if (attributes & kpl::FILE_ATTRIBUTE_READONLY) *out |= KOS_FILE_READONLY;
    if (attributes & kpl::FILE_ATTRIBUTE_DIRECTORY) *out |= KOS_FILE_FOLDER;
    return true;
}

bool KOSFileSystemImpl::SetAttributes(const char16_t* name, uint32_t bits)
{
    if (name == nullptr) return false;
    uint32_t attributes = 0;
    if (bits & KOS_FILE_HIDDEN) attributes |= kpl::FILE_ATTRIBUTE_HIDDEN;
    if (bits & KOS_FILE_READONLY) attributes |= kpl::FILE_ATTRIBUTE_READONLY;
    return kpl::SetFileAttributes(Resolve(name), attributes != 0 ? attributes : kpl::FILE_ATTRIBUTE_NORMAL);
}

bool KOSFileSystemImpl::GetExtension(const char16_t* name, KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (name == nullptr) return false;
    const std::u16string_view text(name);
    const size_t dot = text.rfind(u'.');
    if (dot == std::u16string_view::npos) return false;
    *out = KOSStringImpl::Create(kpl::ToLower16(text.substr(dot + 1)).c_str());
    return *out != nullptr;
}
