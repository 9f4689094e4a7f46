// Where a new markup is saved: a notebook file named after the moment the markup began, in the
// folder "kavra/markups" of the user's data folder (made when missing). A markup begun in the
// same second as an earlier one that was saved gets "_2" (then "_3", ...) before ".ink", so that
// it never replaces it.
#pragma once

#include <cstdint>
#include <string>

#include "kos/KOSSystem.h"

class KOSFileSystem;

// The markups folder below the user's data folder; the gallery takes its markups from there too.
inline constexpr char16_t KSA_MARKUPS_USER_FOLDER[] = u"kavra/markups";

// Leaves `files` in the markups folder (made when missing) and answers its full path with a
// trailing separator; empty when it cannot be made.
std::u16string KSAEnterMarkupsFolder(KOSFileSystem* files);

// "MM_DD_YYYY_HH_MM_SS.ink", with "_<n>" before ".ink" for n > 1.
std::u16string KSAMarkupFileName(const KOS_DATETIME& start, uint32_t n);

// The full path of the first of those names that is free in the markups folder; `files` is a new
// file-system object of the caller, left in that folder. Empty when the folder cannot be made.
std::u16string KSANewMarkupPath(KOSFileSystem* files, const KOS_DATETIME& start);
