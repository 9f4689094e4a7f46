// Global atoms: small numbers that stand for strings, shared by every process of the user.
//
// String atoms are 0xC000..0xFFFF, reference counted, and compare case-insensitively (the first
// spelling added is the one kept). A name "#<decimal>" or a value below 0xC000 passed as
// MAKEINTATOM is an integer atom: it stands for itself, needs no table entry and is never
// counted.
// Notes: the table lives in per-user shared memory guarded by a robust process-shared lock, so
// a process that dies while holding it does not block the others; atoms a process leaves behind
// stay until deleted, as Windows' global atoms outlive the programs that added them.
#pragma once

#include "kpl/export.h"
#include "kpl/types.h"

namespace kpl {

// Longest atom name, in UTF-16 units.
constexpr int kMaxAtomName = 255;

// GlobalAddAtom: the atom for the name, its count raised by one (a new atom starts at 1).
// 0 with the last error set: ERROR_INVALID_PARAMETER for an empty name, one over 255 units or
// an integer form out of 1..0xBFFF; ERROR_NOT_ENOUGH_MEMORY when the table is full.
KPL_API ATOM GlobalAddAtom(const char16_t* name);

// GlobalFindAtom: the atom for the name without changing its count; 0 with
// ERROR_FILE_NOT_FOUND when no such atom exists.
KPL_API ATOM GlobalFindAtom(const char16_t* name);

// GlobalDeleteAtom: lowers the count; at 0 the atom is removed. Returns 0 on success, the atom
// itself with ERROR_INVALID_HANDLE when it does not exist. Integer atoms always succeed.
KPL_API ATOM GlobalDeleteAtom(ATOM atom);

// GlobalGetAtomName: copies the atom's name ("#123" for an integer atom), cut to size - 1 units
// and terminated; returns the units copied, or 0 with the last error set (ERROR_INVALID_HANDLE
// for an unknown atom, ERROR_INVALID_PARAMETER for no buffer or a size below 1).
KPL_API UINT GlobalGetAtomName(ATOM atom, char16_t* buffer, int size);

} // namespace kpl
