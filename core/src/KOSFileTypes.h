// File types of the programs: the extensions a manifest's FILETYPE lists are associated with its
// program through the user's freedesktop entries (a shared-mime-info package and a desktop entry
// under $XDG_DATA_HOME, and the defaults in mimeapps.list), so that file managers open those
// files with the program.
#pragma once

#include <string>
#include <vector>

struct KOSFileType {
    std::u16string extension; // without its dot, as written
    int icon = 0;             // icon index of the manifest; Linux entries have no use for it
};

// Splits a FILETYPE text: comma-separated items, each an extension or an extension, a colon and
// a decimal icon index; items are taken as written and a comma at the end adds no item.
std::vector<KOSFileType> KOSParseFileTypes(std::u16string_view text);

// Writes the entries that associate the extensions with `target` (the program's path) under the
// display name `name`, in `dataHome` (empty: $XDG_DATA_HOME, else ~/.local/share). Entries whose
// content is unchanged are not rewritten. When anything changed, the desktop's MIME and desktop
// databases are refreshed when their tools exist. When the machine's desktop database (under
// $XDG_DATA_DIRS) names a program for every one of the types already, as an installed package's
// entries do, the user's entries are not written, and those an earlier run wrote are removed.
// True when something changed; failures leave the association out and are not errors.
bool KOSRegisterFileTypes(std::u16string_view target, std::u16string_view name, const std::vector<KOSFileType>& types,
                          const std::string& dataHome = {});
