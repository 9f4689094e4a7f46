// The graphics factory and the graphics manager: one object of the graphics module, registered
// in the root under both ids. Every creator hands the new object to the caller with one reference
// and answers true, or stores null and answers false.
//
// This header replaces the SDK's placeholder declarations of these two interfaces
// (kdk/KDKGraphicsDeclarations.h); a translation unit includes one or the other.
#pragma once

#include <cstdint>

#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kos/KOSIO.h"
#include "kos/KOSString.h"
#include "kpl/gdi.h"
#include "kpl/window.h"

KOS_DEFINE_ID(IID_KGSGraphicsFactory, "{7A3BFF08-C56E-48F4-BB28-D686C82D6AB2}");
KOS_DEFINE_ID(IID_KGSGraphicsManager, "{30932A53-F0F8-48DB-BF5B-0BFA4409F48B}");

// KGS_GRAPHICS_TARGET flags.
inline constexpr uint32_t KGS_TARGET_DELETE_DC = 0x1;   // the context deletes the DC when it ends
inline constexpr uint32_t KGS_TARGET_RELEASE_DC = 0x2;  // it releases the DC to the window (0x1 wins)
inline constexpr uint32_t KGS_TARGET_METAFILE_DC = 0x4; // the DC records a metafile
inline constexpr uint32_t KGS_TARGET_PRINTER_DC = 0x8;  // the DC is a printer's (wins over 0x4)

// A device context for CreateGraphics. The window system passes size 16, KGS_TARGET_RELEASE_DC,
// the window and its DC.
struct KGS_GRAPHICS_TARGET {
    uint32_t size;
    uint32_t flags;
    kpl::HWND window; // or null
    kpl::HDC dc;
};

// Printer settings: the device-mode (kpl::DEVMODEW) and device-names blocks, as the print dialog
// hands them: global memory blocks (kpl::HGLOBAL, kpl/clipboard.h).
struct KGS_PRINTER_SETTINGS {
    void* devMode;
    void* devNames;
};

class KGSGraphicsFactory : public KOSInterface {
public:
    // A context drawing into the bitmap image; it holds a reference to the image and its lock.
    virtual bool CreateImageGraphics(KGSImage* image, KGSGraphics** out) = 0;
    virtual bool CreateGraphics(KGS_GRAPHICS_TARGET* target, KGSGraphics** out) = 0;
    // A new transparent bitmap image of that size with a context on it; the context keeps the
    // image alive.
    virtual bool CreateBitmapGraphics(uint32_t width, uint32_t height, KGSGraphics** out) = 0;
    virtual bool CreateOffScreenGraphics(uint32_t width, uint32_t height, KGSOffScreenGraphics** out) = 0;
    virtual bool CreateGraphicsEx(KGS_GRAPHICS_TARGET* target, KGSGraphics** out) = 0;
    virtual bool CreatePrinterGraphics(KGSPrinterGraphics** out) = 0;
    virtual bool CreateMetafileGraphics(KGSGraphics** out) = 0;
    virtual bool CreateGroupGraphics(uint32_t width, uint32_t height, KGSGraphics** out) = 0;
    // Reads an image of `mimeType` from the stream through the registered serializer.
    virtual bool LoadImage(KOSIO* stream, const char16_t* mimeType, KGSImage** out) = 0;
    // `pixels`, when not null, holds width * height 0xAARRGGBB values, top row first.
    virtual bool CreateBitmapImage(uint32_t width, uint32_t height, const uint32_t* pixels,
                                   KGSBitmapImage** out) = 0;
    // The caller keeps its metafile.
    virtual bool CreateVectorImage(kpl::HENHMETAFILE* metafile, KGSVectorImage** out) = 0;
    // The image of that name from the shared packages (kos_oem.krf before kos_common.krf).
    virtual bool GetSharedImage(const char16_t* name, KGSImage** out) = 0;
    virtual bool CreateRichText(const char16_t* text, const char16_t* face, float pointSize, uint32_t colour,
                                uint32_t style, uint32_t alignment, KOSString** out) = 0;
};

class KGSGraphicsManager : public KOSInterface {
public:
    virtual bool GetPrinterSettings(KGS_PRINTER_SETTINGS* out) = 0;
    virtual bool SetPrinterSettings(KGS_PRINTER_SETTINGS* settings) = 0;
    // 96 divided by the screen's vertical DPI.
    virtual float GetScreenScale() = 0;
};
