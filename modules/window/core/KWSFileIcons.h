// The desktop's icon for a file: its MIME type from the shared MIME database's glob lists, the
// type's icon name from the database, and the icon's PNG from the freedesktop icon theme
// (the Adwaita theme and what it inherits, then hicolor), read from the XDG data folders.
#pragma once

#include <istream>
#include <string>
#include <vector>

// $XDG_DATA_HOME (or ~/.local/share), then each folder of $XDG_DATA_DIRS (or /usr/local/share and
// /usr/share); folders without a value are left out.
std::vector<std::string> KWSDataFolders();

// The MIME type whose glob matches the file name best (highest weight, then longest pattern);
// empty when none matches. Case-insensitive unless the glob asks for case.
std::string KWSMimeTypeOfName(const std::string& fileName);

// The icon names to try for a MIME type, best first: the database's icon, the type with '/' as
// '-', the database's generic icon, then the media's generic icon.
std::vector<std::string> KWSIconNamesOfType(const std::string& mimeType);

// The icon names of the desktop entries (applications/*.desktop in the data folders) that start
// `program`: those whose TryExec, or else the first word of Exec, leads to the same file (a name
// without '/' looked up in $PATH, links followed). Empty when no entry starts it.
std::vector<std::string> KWSIconNamesOfProgram(const std::string& program);

// The PNG file of the icon closest to `size` pixels in the icon themes; empty when none exists.
std::string KWSFindIconFile(const std::string& iconName, int size);

// The parts of the readers, for the tests and the fuzz target.
struct KWS_ICON_THEME_DIRECTORY {
    std::string name;
    int size = 0;
};
struct KWS_ICON_THEME {
    std::vector<KWS_ICON_THEME_DIRECTORY> directories; // listed in Directories, with a size, unscaled
    std::vector<std::string> inherits;
};
// An index.theme.
KWS_ICON_THEME KWSParseIconTheme(std::istream& in);
// Folds the lines of a globs2 file ("weight:type:glob[:flags]") into the best match so far.
void KWSMatchGlobs(std::istream& in, const std::string& fileName, std::string& best, int& bestWeight,
                   size_t& bestLength);
