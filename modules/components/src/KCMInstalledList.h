// The installed list (installed_components.xml in the module's "installed" folder): which files
// each installed component put into the installation folder.
//   <INSTALLED_SOFTWARE VERSION="1.0">
//     <COMPONENT NAME="..."><FILE LOCATION="path relative to the installation folder"/>...</COMPONENT>
//   </INSTALLED_SOFTWARE>
// A COMPONENT without NAME, a FILE without LOCATION and a component without files are skipped
// when reading. Components are written in ordinal order of their names.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kcm/KCMComponent.h"
#include "kos/KOSIO.h"

using KCMInstalledFiles = std::map<std::u16string, std::vector<std::u16string>>;

// Adds the components of the list read from `stream` (open for reading) to `files`, replacing
// the entries of the same names; false (files unchanged) when the stream holds no such list.
bool KCMReadInstalledComponents(KOSIO* stream, KCMInstalledFiles& files);
// The same from the file at `path`; a missing or unreadable file leaves `files` as it was.
bool KCMReadInstalledComponentsFile(const char16_t* path, KCMInstalledFiles& files);
// Writes `files` as <installFolder>/system/plugincatalog/installed/installed_components.xml,
// making the folders as needed; a location that begins with "install/" is written without it.
bool KCMWriteInstalledComponents(const std::u16string& installFolder, const KCMInstalledFiles& files);

// The suite's title: among the installed components whose fitting implementation has a GROUP
// dependency, the text between "(" at the start of the abstract and the next ")"; the last such
// component wins. Empty when there is none.
std::u16string KCMSuiteTitle(KOSList* installed);
