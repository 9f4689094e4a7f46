// File associations of the desktop (the shell's class keys and SHChangeNotify with
// SHCNE_ASSOCCHANGED), as the freedesktop specifications have them:
//   - a shared-mime-info package $XDG_DATA_HOME/mime/packages/<id>.xml naming one MIME type per
//     extension with the glob "*.<extension>";
//   - a desktop entry $XDG_DATA_HOME/applications/<id>.desktop that opens those types with the
//     program ("Exec=<program> %f");
//   - optionally the program's entry as the default of each type in $XDG_CONFIG_HOME/mimeapps.list.
// After a change the desktop's MIME and desktop databases are rebuilt (update-mime-database,
// update-desktop-database), which stands for the shell's change notification. The rebuild runs
// beside the caller, which does not wait for it (WaitForFileTypeRefresh does); the process's
// normal end (exit, or main returning) waits for it, up to ten seconds.
//
// Texts are UTF-8. Failures leave that part of the association out; they are not errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kpl/export.h"
#include "kpl/handle.h"

namespace kpl {

struct FileType {
    std::string extension; // without its dot, as written
    std::string mimeType;  // "application/x-..."
    std::string comment;   // the description the desktop shows for the type
};

struct FileTypeOwner {
    std::string id;      // stem of the package and the desktop entry (made safe for a file name)
    std::string name;    // the desktop entry's display name
    std::string program; // absolute path of the program that opens the files
    bool makeDefault = false; // also make the entry the default of each type
};

// Where the entries go; an empty folder means the user's XDG folder ($XDG_DATA_HOME, else
// ~/.local/share; $XDG_CONFIG_HOME, else ~/.config).
struct FileTypeFolders {
    std::string dataHome;
    std::string configHome;
};

// A name part that cannot leave its folder or break the formats: letters, digits and "._-" stay,
// every other byte becomes '_'; an empty name or one of dots only gets a leading '_'.
KPL_API std::string SafeFileTypeName(std::string_view text);

// The MIME type named after a class name ("Kavracore.kos" -> "application/x-kavracore.kos").
KPL_API std::string MimeTypeOfClass(std::string_view className);

enum class FileTypeWrite {
    Failed,    // an entry could not be written (or there was nothing to associate)
    Unchanged, // every entry held its content already
    Changed,
};

// Writes the package, the desktop entry and (with makeDefault) the defaults; entries whose
// content is unchanged are not rewritten, and the databases are rebuilt only after a change.
// Failed for an empty list, a program that is not a regular file, an unknown home folder or a
// file that could not be written (what could be written stays). When the machine's desktop
// database (applications/mimeinfo.cache under $XDG_DATA_DIRS) names a program for every one of
// the types, as an installed package's entries do, nothing is written and the user's entries of
// `owner.id` are removed (Changed when there were any).
KPL_API FileTypeWrite RegisterFileTypes(const FileTypeOwner& owner, const std::vector<FileType>& types,
                                        const FileTypeFolders& folders = {});

// Removes the package and the desktop entry of `id` and the defaults that name its entry for the
// given types; the databases are rebuilt after a change. True when anything was removed.
KPL_API bool UnregisterFileTypes(std::string_view id, const std::vector<std::string>& mimeTypes,
                                 const FileTypeFolders& folders = {});

// Waits until the database rebuilds this process started have ended (INFINITE: however long they
// take); true when none is left running. A rebuild outlives the process that started it.
KPL_API bool WaitForFileTypeRefresh(uint32_t milliseconds);

} // namespace kpl
