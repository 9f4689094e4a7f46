// Enhanced metafiles held in memory, and the placeable Windows metafile bits they are made from
// and turned back into. Reading and writing the formats is our own code; metafiles are played by
// the graphics module, which walks their records.
//
// EMF (little-endian), as checked by SetEnhMetaFileBits:
//   every record: u32 type, u32 size (>= 8, a multiple of 4, within the file), data
//   first record EMR_HEADER (type 1, size >= 88): RECTL bounds (device units), RECTL frame
//     (0.01 mm), u32 signature 0x464D4520 (" EMF") at offset 40, u32 version, u32 file size
//     (= the bytes given), u32 record count, u16 handles, u16 reserved, u32 description length
//     and offset, u32 palette entries, SIZEL device (pixels), SIZEL device (mm)
//   last record EMR_EOF (type 14)
// WMF (standard header, 18 bytes): u16 type (1 memory, 2 disk), u16 header size in words (9),
//   u16 version, u32 file size in words, u16 objects, u32 largest record in words, u16 0; then
//   records: u32 size in words (>= 3), u16 function, parameters; the last is META_EOF (size 3,
//   function 0).
// An EMF made from WMF bits holds their records translated to EMF records (gfx/wmf.cpp), and
// keeps the bits themselves, with their METAFILEPICT, in one private EMR_GDICOMMENT (tag "KWMF")
// right after its header, so that GetWinMetaFileBits gives them back unchanged.
#pragma once

#include <cstdint>

#include "kpl/export.h"
#include "kpl/gdi.h"
#include "kpl/types.h"

namespace kpl {

inline constexpr DWORD EMR_HEADER = 1;
inline constexpr DWORD EMR_EOF = 14;
inline constexpr DWORD EMR_SETMAPMODE = 17;
inline constexpr DWORD EMR_GDICOMMENT = 70;
inline constexpr DWORD ENHMETA_SIGNATURE = 0x464D4520;

inline constexpr int MM_TEXT = 1;
inline constexpr int MM_HIMETRIC = 3;
inline constexpr int MM_ANISOTROPIC = 8;

inline constexpr WORD META_SETMAPMODE = 0x0103;

struct ENHMETAHEADER {
    DWORD iType;
    DWORD nSize;
    RECT rclBounds;
    RECT rclFrame;
    DWORD dSignature;
    DWORD nVersion;
    DWORD nBytes;
    DWORD nRecords;
    WORD nHandles;
    WORD sReserved;
    DWORD nDescription;
    DWORD offDescription;
    DWORD nPalEntries;
    SIZE szlDevice;
    SIZE szlMillimeters;
};

struct METAFILEPICT {
    LONG mm;
    LONG xExt; // MM_ANISOTROPIC, MM_ISOTROPIC: 0.01 mm
    LONG yExt;
    void* hMF;
};

// Follows SetEnhMetaFileBits: a metafile holding a copy of the bytes; null when they are not a
// well-formed EMF (see above).
KPL_API HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data);
// Follows GetEnhMetaFileBits: the size with a null buffer, else the bytes copied (0 when the
// buffer is too small).
KPL_API UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* out);
// Follows GetEnhMetaFileHeader: the header record's fields (the 88 bytes above).
KPL_API UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* out);
// Follows CopyEnhMetaFile into memory. Notes: copying to a file is not supported (a file name
// fails: assert in debug builds, null otherwise).
KPL_API HENHMETAFILE CopyEnhMetaFile(HENHMETAFILE metafile, const char16_t* file);
KPL_API bool DeleteEnhMetaFile(HENHMETAFILE metafile);

// Calls `visit` for each record in order with its type and the bytes after its type and size;
// stops early when `visit` answers false. False for a null metafile.
using EnhMetaRecordProc = bool (*)(void* context, DWORD type, const BYTE* data, UINT size);
KPL_API bool EnumEnhMetaFileRecords(HENHMETAFILE metafile, EnhMetaRecordProc visit, void* context);

// Follows SetWinMetaFileBits: an EMF drawing the WMF's records, its frame (0, 0, xExt, yExt) in
// 0.01 mm from `picture` (empty without one), its bounds that frame in pixels at 96 DPI. The
// WMF's logical units are those pixels until it sets its own window, whose extent then maps
// onto the frame. Null when the bits are not a well-formed WMF.
// Notes: the size never comes from the records: the picture's extents give it in every mapping
// mode, where Windows sizes MM_TEXT-style pictures by their content. `ref` is not used.
KPL_API HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, HDC ref, const METAFILEPICT* picture);
// Follows GetWinMetaFileBits: the WMF bits of an EMF made by SetWinMetaFileBits; any other EMF's
// records translated to WMF records in the EMF's device pixels (its window origin and extent
// are its bounds).
// Notes: what WMF cannot hold is left out: paths, clip paths, comments, alpha, glyph-index text;
// text beyond Latin-1 becomes '?'. `mapMode` and `ref` are not used.
KPL_API UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* out, int mapMode, HDC ref);

// Follows CreateEnhMetaFileW into memory: a metafile DC (OBJ_ENHMETADC) whose header will carry
// `frame` (0.01 mm), or, without one, the frame of what was recorded at 96 DPI; `ref`'s size in
// pixels and millimetres is the header's device size (the reference device of 1024 x 768
// pixels and 320 x 240 mm when it reports none).
// Notes: a file name fails (assert in debug builds, null otherwise); `description` is not kept.
// GDI calls do not record on it: drawing reaches it through RecordEnhMetaRecords, which the
// graphics module's drawing contexts on a metafile DC call.
KPL_API HDC CreateEnhMetaFileW(HDC ref, const char16_t* file, const RECT* frame, const char16_t* description);
// Appends EMF records (each u32 type, u32 size; no header, no EMR_EOF) to a metafile DC; their
// object handles are below `handles` and their drawing covers `bounds` (device pixels, right and
// bottom inclusive; null for none). False for another DC or malformed records.
KPL_API bool RecordEnhMetaRecords(HDC dc, const BYTE* records, UINT size, UINT handles, const RECT* bounds);
// Follows CloseEnhMetaFile: the metafile of what was recorded; the DC is deleted.
KPL_API HENHMETAFILE CloseEnhMetaFile(HDC dc);

} // namespace kpl
