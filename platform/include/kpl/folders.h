// Standard folders (the shell's special folders and GetTempPath) and private per-user folders.
// Folder paths are UTF-16 with '/' as the separator and never end in '/' (except "/" itself).
#pragma once

#include <string>
#include <string_view>

#include "kpl/export.h"

namespace kpl {

// The current user's application-data folder (CSIDL_APPDATA): $XDG_DATA_HOME, or
// $HOME/.local/share when XDG_DATA_HOME is unset or not absolute (the XDG base directory rules).
// Notes: made when missing (new levels 0700), since Windows always has this folder. False with
// the last error set when no home folder is known or the folder cannot be made.
KPL_API bool GetUserDataFolder(std::u16string& out);

// The application-data folder common to all users (CSIDL_COMMON_APPDATA): "var" below the
// install folder the caller names.
// Notes: made when missing (0755 less the umask). An empty install folder fails with
// ERROR_PATH_NOT_FOUND rather than naming "/var".
KPL_API bool GetCommonDataFolder(std::u16string_view installFolder, std::u16string& out);

// The current user's documents folder (CSIDL_PERSONAL): XDG_DOCUMENTS_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs ($HOME/.config when XDG_CONFIG_HOME is unset or not absolute)
// when it names an existing folder, else the home folder. Never made. False with the last error
// set when no home folder is known.
KPL_API bool GetDocumentsFolder(std::u16string& out);

// The documents folder a user-dirs.dirs text names, with `home` for $HOME: the last line
// XDG_DOCUMENTS_DIR="$HOME/..." (or "$HOME") or XDG_DOCUMENTS_DIR="/...", a backslash taking the
// next character as it is; without trailing '/'. Empty when no line names one, or the name is
// not UTF-8 or holds a zero byte. Lines of any other form are skipped.
KPL_API std::string ParseDocumentsFolder(std::string_view text, std::string_view home);

// GetTempPath without its trailing separator: $TMPDIR when it is an absolute path, else "/tmp".
// Notes: trailing '/' are dropped; the folder is not checked to exist (nor does Windows).
KPL_API std::u16string GetTempFolder();

// A folder that only the current user can use, for per-user rendezvous and temporary files:
// $XDG_RUNTIME_DIR/kavra when XDG_RUNTIME_DIR is an absolute path to a folder the user owns,
// else /tmp/kavra-<uid>. Made and checked as CreatePrivateFolder does.
KPL_API bool GetRuntimeFolder(std::u16string& out);

// Makes `parent`/`name` a folder only the current user can use, or checks that the existing one
// is: a real folder (a symbolic link there is never followed), owned by the user, mode 0700.
// `out` receives its path. Fails with ERROR_ACCESS_DENIED when something else is there,
// ERROR_INVALID_NAME when `name` is empty, ".", ".." or holds '/' or U+0000.
// Notes: a folder it makes gets mode 0700 whatever the umask.
KPL_API bool CreatePrivateFolder(std::u16string_view parent, std::u16string_view name, std::u16string& out);

} // namespace kpl
