// Unpacking component packages and component lists (zip archives) into a folder.
//
// An archive is refused as a whole, before anything is written, when one of its entries is not a
// plain relative path (empty, absolute, with a "." or ".." level, an empty level or a backslash),
// is a symbolic link, or (for packages) lies outside the staging folder "install/"; or when its
// entries declare more than the byte limit together. Extraction then writes every entry below
// the destination without following links; a write that fails, an entry that cannot be made, a
// damaged entry (a read error or a CRC that does not match) or more bytes than the limit fail
// the extraction. What a failed extraction wrote stays for the caller to remove.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class KCMEntryRule {
    Relative,      // any plain relative path (a component list)
    UnderInstall,  // a plain relative path whose first level is "install" (a package)
};

// The most bytes a package may unpack to.
inline constexpr uint64_t KCM_MAX_PACKAGE_BYTES = uint64_t{1} << 31;

// Whether `name` (UTF-8, '/' between levels; a trailing '/' names a folder) may be extracted.
bool KCMIsSafeEntryName(const std::string& name, KCMEntryRule rule);

// Unpacks `archive` into `destination` (an existing folder). The extracted file names, in the
// order of their last extraction and each once, are appended to `extracted` when it is given
// (folder entries are not listed). True when every entry was extracted.
bool KCMExtractPackage(const std::u16string& archive, const std::u16string& destination, KCMEntryRule rule,
                       std::vector<std::u16string>* extracted = nullptr, uint64_t maxBytes = KCM_MAX_PACKAGE_BYTES);
