// KCSControlPanelParser: reads a control panel package, a zip holding "manifest.xml" and the
// images it names, in memory (nothing is extracted).
//
// Manifest (element and attribute names exact, case included):
//   CPANEL          NAME, SYSNAME, STYLE (hexadecimal): all required
//     IMAGES        ICON, DISPLAY: zip entry names, required; the reader follows the extension
//     FORM          SHAPE="RECT" with TOPLEFT and BOTTOMRIGHT ("x,y"); another SHAPE: no form
//     FIXED         children (any tag): PRODUCTID (hexadecimal, 0 when absent), TOPLEFT,
//                   BOTTOMRIGHT: a default placement per product
//     REGIONS       HANDLER: a plain file name of a library in the package folder (optional);
//                   children (any tag): SHAPE="RECT", NAME, TOPLEFT, BOTTOMRIGHT; the region's
//                   last element child holds its actions, one command element (NAME) each
// Other children of CPANEL are skipped. Once a child fails, nothing further is read. FIXED and
// REGIONS answer with their last child: a failing last child fails the package, a failing
// earlier one is only dropped. A hexadecimal text reads as its first 31 characters: optional
// 0x, then digits up to the first other character (none: 0); a value past 32 bits is
// 0xFFFFFFFF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSIO.h"
#include "kos/KOSXML.h"

struct KCS_CONTROL_PANEL_DEVICE_INFO {
    uint32_t productId = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct KCS_CONTROL_REGION_PARSER {
    KDKPtr<KOSShape> shape;
    std::u16string name;
    KDKPtr<KOSXMLElement> actions; // null when the region has no element child
};

class KCSControlPanelParser {
public:
    // Reads the package at `path`; false when it is not a package (see above).
    bool Parse(const char16_t* path);
    // Reads a loaded manifest; `zip` (the open package, or null) gives the images.
    bool ReadDocument(KOSXMLDocument* document, KOSZipFileIO* zip);

    std::u16string displayName;
    std::u16string systemName;
    uint32_t style = 0;
    KDKPtr<KGSImage> icon;
    KDKPtr<KGSImage> display;
    KDKPtr<KOSShape> form;
    std::vector<KCS_CONTROL_PANEL_DEVICE_INFO> placements;
    // HANDLER as written, empty when absent; a name that is not a plain file name fails the
    // package.
    std::u16string handlerName;
    std::vector<KCS_CONTROL_REGION_PARSER> regions;

private:
    bool ReadImages(KOSXMLElement* element);
    bool ReadForm(KOSXMLElement* element);
    bool ReadFixed(KOSXMLElement* element);
    bool ReadRegions(KOSXMLElement* element);
    bool ReadRegion(KOSXMLElement* element);
    KDKPtr<KGSImage> LoadImage(const std::u16string& entry);

    KOSZipFileIO* m_zip = nullptr;
};

// The value of a hexadecimal text (see above).
uint32_t KCSParseHexText(const std::u16string& text);
// Reads "x,y" as two floats; false when it does not read.
bool KCSParsePoint(const std::u16string& text, float& x, float& y);
// Whether `name` is a plain file name: not empty, no path separator, not "." or "..", no NUL.
bool KCSIsPlainFileName(const std::u16string& name);
// The real path of `name` inside `folder` when both exist and the file's real path lies directly
// in the folder's real path (a link pointing elsewhere does not); none otherwise.
std::optional<std::string> KCSResolveHandlerPath(const std::string& folder, const std::u16string& name);
