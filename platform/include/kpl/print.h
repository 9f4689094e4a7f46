// Printer device contexts. A printer DC draws each document on a cairo PDF surface at 96 pixels
// per inch; EndDoc hands the finished PDF to the CUPS destination the DC was made for (the CUPS
// library is loaded when first needed), or writes it to a file for a "file:<path>" device.
#pragma once

#include <cstdint>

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

// Follows GetDefaultPrinterW: the default printer's name with its terminator in `buffer`, and the
// length needed (terminator included) in `*size`.
// Notes: the name is CUPS's default destination; false when the CUPS library cannot be loaded or
// names no default.
KPL_API bool GetDefaultPrinterW(char16_t* buffer, DWORD* size);

// Follows CreateDCW for a printer device.
// Notes: only printers: `driver` must be null or u"WINSPOOL" and `port` null (else null and an
// assert in debug). `devMode` is not read: every page is A4 (794 x 1123 pixels at 96 DPI). A
// device "file:<path>" writes each finished document's PDF to that path instead of printing.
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
