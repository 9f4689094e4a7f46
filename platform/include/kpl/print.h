// Printer device contexts. A printer DC draws each document on a cairo PDF surface at 96 pixels
// per inch, its pages of the paper size and orientation of the device mode it was made with (A4
// portrait without one); EndDoc hands the finished PDF to the CUPS destination the DC was made for
// (the CUPS library is loaded when first needed), or writes it to a file for a "file:<path>"
// device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kpl/export.h"
#include "kpl/gdi.h"
#include "kpl/types.h"

namespace kpl {

// Field order of DOCINFOW; cbSize is sizeof(DOCINFOW).
struct DOCINFOW {
    int cbSize;
    const char16_t* lpszDocName;
    const char16_t* lpszOutput;
    const char16_t* lpszDatatype;
    DWORD fwType;
};

inline constexpr int SP_ERROR = -1;

// ---- device modes ----

// The leading fields of DEVMODEW, in its field order; a device mode is at least dmSize bytes
// (dmDriverExtra more follow), and only fields that dmFields names and dmSize holds are read.
struct DEVMODEW {
    char16_t dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    int16_t dmOrientation;
    int16_t dmPaperSize;
    int16_t dmPaperLength; // 0.1 mm
    int16_t dmPaperWidth;  // 0.1 mm
    int16_t dmScale;
    int16_t dmCopies;
};

inline constexpr DWORD DM_ORIENTATION = 0x00000001;
inline constexpr DWORD DM_PAPERSIZE = 0x00000002;
inline constexpr DWORD DM_PAPERLENGTH = 0x00000004;
inline constexpr DWORD DM_PAPERWIDTH = 0x00000008;
inline constexpr DWORD DM_COPIES = 0x00000100;
inline constexpr int16_t DMORIENT_PORTRAIT = 1;
inline constexpr int16_t DMORIENT_LANDSCAPE = 2;
inline constexpr int16_t DMPAPER_LETTER = 1;
inline constexpr int16_t DMPAPER_TABLOID = 3;
inline constexpr int16_t DMPAPER_LEDGER = 4;
inline constexpr int16_t DMPAPER_LEGAL = 5;
inline constexpr int16_t DMPAPER_STATEMENT = 6;
inline constexpr int16_t DMPAPER_EXECUTIVE = 7;
inline constexpr int16_t DMPAPER_A3 = 8;
inline constexpr int16_t DMPAPER_A4 = 9;
inline constexpr int16_t DMPAPER_A4SMALL = 10;
inline constexpr int16_t DMPAPER_A5 = 11;
inline constexpr int16_t DMPAPER_B4 = 12;
inline constexpr int16_t DMPAPER_B5 = 13;

// Follows GetDefaultPrinterW: the default printer's name with its terminator in `buffer`, and the
// length needed (terminator included) in `*size`.
// Notes: the name is CUPS's default destination; false when the CUPS library cannot be loaded or
// names no default.
KPL_API bool GetDefaultPrinterW(char16_t* buffer, DWORD* size);

// The printers that can be named to CreateDCW: CUPS's destinations (instances left out), empty
// without the CUPS library or a scheduler.
KPL_API std::vector<std::u16string> EnumPrinterNames();

// Follows CreateDCW for a printer device: pages of the device mode's paper (dmPaperSize, or
// dmPaperLength and dmPaperWidth, which win) turned by its orientation, in pixels at 96 DPI;
// without a device mode, or without those fields, A4 portrait (794 x 1123 pixels).
// Notes: only printers: `driver` must be null or u"WINSPOOL" and `port` null (else null and an
// assert in debug). Paper sizes are those named above: another code without its own length and
// width fails (assert in debug, null otherwise), as do an orientation other than portrait and
// landscape and copies below 1. Copies above 1 are asked of CUPS; a "file:<path>" device writes
// each finished document's PDF (one copy) to that path instead of printing.
KPL_API HDC CreateDCW(const char16_t* driver, const char16_t* device, const char16_t* port, const void* devMode);

// Follows StartDocW: begins a new PDF document. Answers 1 (the CUPS job exists only from EndDoc
// on), or SP_ERROR for a DC that is not a printer DC or a document already started.
// Notes: lpszOutput, lpszDatatype and fwType are not supported (a non-null output fails).
KPL_API int StartDocW(HDC dc, const DOCINFOW* info);
// Follows StartPage: > 0, or SP_ERROR outside a document or inside a page.
KPL_API int StartPage(HDC dc);
// Follows EndPage: the page is emitted; > 0, or SP_ERROR outside a page.
KPL_API int EndPage(HDC dc);
// Follows EndDoc: ends an open page, finishes the PDF and submits it (cupsPrintFile) or writes it
// to the file; > 0 when it was submitted or written, SP_ERROR otherwise (no document, no CUPS
// library, an unknown destination, a write failure).
KPL_API int EndDoc(HDC dc);
// Follows AbortDoc: the document is dropped unprinted; > 0, or SP_ERROR without a document.
KPL_API int AbortDoc(HDC dc);

} // namespace kpl
