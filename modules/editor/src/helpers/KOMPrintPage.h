// Printing one page of a notebook on one sheet: 5 % margins, an optional title line at the top,
// an optional footer line (text at the left, page number at the right) and the page scaled to
// the largest size that fits the space left, centred in it, optionally framed.
#pragma once

#include <cstdint>

#include "kom/KOMContainers.h"

class KGSPrinterGraphics;

enum : uint32_t {
    KOM_PRINT_FRAME = 0x1,
    KOM_PRINT_TITLE = 0x2,
    KOM_PRINT_FOOTER = 0x4,
    KOM_PRINT_PAGE_NUMBER = 0x8,
};

// Draws the page on a new sheet of the printer context, whose print job the caller started and
// ends. The title and footer are read only with their flags.
void PrintPage(KGSPrinterGraphics* printer, KOMPageObject* page, uint32_t flags, const char16_t* title,
               const char16_t* footer, int32_t pageNumber);
