// Files and folders: attributes, making and removing folders, deleting, moving and copying
// files, and listing the entries of a folder.
//
// Paths are UTF-16 with '/' as the separator and reach the system as UTF-8; a relative path is
// relative to the process's current folder. No path is ever cut to a length limit: a path the
// system cannot take fails with ERROR_FILENAME_EXCED_RANGE. A path holding U+0000 fails with
// ERROR_INVALID_NAME, an empty one with ERROR_PATH_NOT_FOUND. Every call sets the last error
// when it fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kpl/error.h"
#include "kpl/export.h"

namespace kpl {

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// GetFileAttributes: the attribute bits of a file or folder, or INVALID_FILE_ATTRIBUTES
// (ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when its folder is missing).
// Notes: HIDDEN when the entry's name starts with '.' ("." and ".." excepted). READONLY when
// nobody has write permission; a folder can be read-only too, and Linux then refuses new
// entries in it, which Windows does not. A symbolic link reports its own attributes, as on
// Windows: REPARSE_POINT, DIRECTORY when it names a folder, never READONLY. NORMAL when no
// other bit applies. No archive, system, compressed or other bits.
KPL_API uint32_t GetFileAttributes(std::u16string_view path);

// SetFileAttributes: READONLY, HIDDEN and NORMAL.
// Notes: setting READONLY removes every write permission bit; clearing it gives the owner
// write permission back (group and others keep what they have). Hidden is part of the name on
// Linux: the HIDDEN bit is accepted and ignored, so this call never hides or shows an entry.
// Any other bit (archive, system, temporary...) is refused: an assertion in debug builds,
// ERROR_INVALID_PARAMETER otherwise. A symbolic link's target is changed.
KPL_API bool SetFileAttributes(std::u16string_view path, uint32_t attributes);

// The check SetCurrentDirectory makes before it changes folder: the path names a folder (through
// a link too) that the caller may enter. ERROR_DIRECTORY (267) when it is not a folder.
// Notes: there is no SetCurrentDirectory here. The process's current folder is shared by every
// thread, so the suite never changes it; code that keeps a current folder of its own checks the
// folder with this call instead.
KPL_API bool CanEnterDirectory(std::u16string_view path);

// GetFullPathName for a name as a file is opened: an absolute name ('/' first) stays as it is,
// any other is joined to the process's current folder. False when that folder cannot be read
// as text.
KPL_API bool GetFullPathName(std::u16string_view name, std::u16string& path);

// CreateDirectory without security attributes: makes one folder. ERROR_ALREADY_EXISTS when
// the name is taken, ERROR_PATH_NOT_FOUND when its parent is missing.
// Notes: made with mode 0777 less the umask.
KPL_API bool CreateDirectory(std::u16string_view path);

// RemoveDirectory: removes an empty folder. ERROR_DIR_NOT_EMPTY when it holds entries,
// ERROR_DIRECTORY (267) when the path is not a folder.
// Notes: a symbolic link to a folder is removed itself, as Windows removes a folder link; the
// folder it points to is left alone.
KPL_API bool RemoveDirectory(std::u16string_view path);

// DeleteFile: removes a file.
// Notes: as on Windows, a read-only file and a folder fail with ERROR_ACCESS_DENIED (Linux would
// remove a read-only file). A symbolic link is removed itself, never its target.
KPL_API bool DeleteFile(std::u16string_view path);

// MoveFile: renames or moves a file or a folder; never replaces an existing target
// (ERROR_ALREADY_EXISTS, both left as they were).
// Notes: atomic where the file system supports RENAME_NOREPLACE. Elsewhere a file is linked
// at the target and its old name removed, and a folder is renamed after checking that the
// target does not exist (an empty folder made there in between would be replaced). A file moved
// to another file system is copied as CopyFile copies it and then deleted; a folder cannot be
// (ERROR_NOT_SAME_DEVICE), as on Windows.
KPL_API bool MoveFile(std::u16string_view from, std::u16string_view to);

// CopyFile with bFailIfExists FALSE: copies a file's content and permission bits, replacing an
// existing target.
// Notes: the copy is written to a temporary file in the target's folder and renamed into place,
// so a failed copy leaves neither a part of a file nor a changed target. A symbolic link at the
// target is replaced, not written through. Times, owner and set-id bits are not copied. As on
// Windows, a read-only target fails with ERROR_ACCESS_DENIED, and so does a source or target
// that is a folder; a hidden (dot) target is replaced like any other. A source that is not a
// regular file (device, pipe, socket) fails with ERROR_ACCESS_DENIED.
KPL_API bool CopyFile(std::u16string_view from, std::u16string_view to);

// Which entries FindFiles lists.
enum class FindKind { Files, Folders };

// FindFirstFile / FindNextFile / FindClose over one folder, collected: replaces `names` with the
// names (without folder) of the entries of the folder part of `pattern` whose names match its
// last part (MatchPattern), in the order the system lists them; only files or only folders,
// never "." and "..". False when the folder cannot be read.
// Notes: a pattern without '/' lists the process's current folder. When nothing matches the
// result is true with `names` empty (Windows fails with ERROR_FILE_NOT_FOUND). A symbolic link
// counts as the kind of its target, a dangling one as a file. A name that is not UTF-8 is listed
// with U+FFFD in place of each bad sequence, and cannot be opened by that name.
KPL_API bool FindFiles(std::u16string_view pattern, FindKind kind, std::vector<std::u16string>& names);

// The wildcard match of FindFiles: '*' matches any run of characters (none included), '?'
// exactly one (a surrogate pair is one character); other characters match without regard to
// case (ToLower16 of kpl/text.h), as Windows matches names. "*.*" matches every name, as on
// Windows.
// Notes: case-insensitive although Linux names are case-sensitive, so "*.kmf" also finds
// "A.KMF". The other legacy forms of Windows patterns ('<', '>', '"', a trailing ".*" matching
// names without a dot) are not supported: those characters match themselves.
KPL_API bool MatchPattern(std::u16string_view name, std::u16string_view pattern);

// An exclusive advisory lock (flock) on a lock file, made when missing (0644 less the umask),
// held from construction until the object is destroyed. Construction waits until the lock is
// granted; IsHeld is false when the file could not be opened or locked (the last error says
// why). Other processes that lock the same file wait meanwhile; the lock goes with the process.
class KPL_API FileLock {
public:
    explicit FileLock(std::u16string_view path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Writes everything of the file system that holds `path` (a file or folder) to its storage
// (syncfs): file contents, new names and removals alike.
KPL_API bool FlushFileSystem(std::u16string_view path);

} // namespace kpl
