// Translation between Windows metafile records and enhanced metafile records (wmf.cpp), for
// SetWinMetaFileBits and GetWinMetaFileBits (metafile.cpp).
#pragma once

#include <cstddef>
#include <vector>

#include "kpl/types.h"

namespace kpl::detail {

// The EMF records (no header, no EMR_EOF) that draw the records of a well-formed WMF, after a
// mapping prologue that makes the picture's logical units device pixels of a `width` x `height`
// picture until the WMF sets its own window. `handles` receives the object table's size + 1.
std::vector<BYTE> WmfToEmfRecords(const BYTE* wmf, size_t size, LONG width, LONG height, WORD& handles);

// The WMF (standard header and records, META_EOF last) that draws the EMF's drawing records in
// the EMF's device pixels. False when the EMF is malformed.
bool EmfToWmf(const BYTE* emf, size_t size, std::vector<BYTE>& out);

} // namespace kpl::detail
