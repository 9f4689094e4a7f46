// KWSPrintWindow: the print dialog. Made by KWSWindowFactory::CreatePrintWindow; run with
// KWSModalWindow::DoModal (1 when the user chose to print, else 0). The printer settings chosen in
// one print dialog are offered by the next (the graphics manager keeps them).
#pragma once

#include <cstdint>

#include "kws/KWSModalWindow.h"

class KGSGraphics;

KOS_DEFINE_ID(IID_KWSPrintWindow, "{5BC5CD43-C62D-485B-8FCA-FB50305D352C}");

// Flags (the ranges a dialog offers) and ranges (the one chosen) share these bits.
enum : uint32_t {
    KWS_PRINT_ALL = 0x1,
    KWS_PRINT_SELECTION = 0x2,
    KWS_PRINT_CURRENT_PAGE = 0x4,
    KWS_PRINT_PAGES = 0x8,
};

class KWSPrintWindow : public KWSModalWindow {
public:
    virtual void SetPageRange(uint32_t first, uint32_t last) = 0;
    virtual void SetMinPage(uint32_t page) = 0;
    virtual void SetMaxPage(uint32_t page) = 0;
    virtual uint32_t GetMinPage() = 0;
    virtual uint32_t GetMaxPage() = 0;
    // Stores the flags; a chosen range they do not allow becomes the first allowed of selection,
    // current page, all, else pages.
    virtual void SetFlags(uint32_t flags) = 0;
    virtual uint32_t GetFlags() = 0;
    // Refused unless the flags allow every bit of it; any range but pages empties the page list.
    virtual void SetRange(uint32_t range) = 0;
    virtual uint32_t GetRange() = 0;
    // The page list of KWS_PRINT_PAGES.
    virtual void AddPage(uint32_t page) = 0;
    virtual void RemovePage(uint32_t page) = 0;
    virtual uint32_t GetPageCount() = 0;
    virtual uint32_t GetPageAt(uint32_t index) = 0;
    // A drawing context on the printer of the last confirmed run; it serves one context only.
    virtual bool GetPrinterGraphics(KGSGraphics** out) = 0;
};
