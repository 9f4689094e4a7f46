// KCSDeviceParser: reads a product's device package, the zip "0x%08X.zip" of its product id in
// the install's devices folder, whose entry "device.xml" describes the product:
//
//   DEVICE PRODUCTID=hex STYLE=hex NAME=text                  (root; all three required)
//     DESCRIPTION            first child a CDATA section: the description
//     FORM
//       SHAPE TYPE="RECT"    first child RECT: the form
//       BOUNDS               first child RECT: the bounds
//       IMAGES
//         IMAGE NAME="icon"|"display" FILE=entry             (read until the first failing one)
//     MOUNTINGSTYLES
//       MOUNTINGSTYLE NAME ALIGNMENT=hex TRANSFORM="nine numbers, by rows" [DEFAULT="true"]
//                     [MINIMUMSIZE="w,h"] [MAXIMUMSIZE="w,h"]
//         SURFACESHAPES      one mounting style per SURFACESHAPES element
//           RECT TOPLEFT="x,y" BOTTOMRIGHT="x,y" [DEFAULT="true"]
//     PENS
//       PEN | ERASER | any other name (a stylus)
//           PENID=hex STYLE=hex [WIDTH=number] [COLOR=hex] [ICON=entry]
//
// Sections are read in document order while every section so far succeeded; a section's result
// is that of its last element. Element names are case-sensitive; unknown ones are skipped.
// Images are read only when the graphics system is attached.
#pragma once

#include <string>

#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSIO.h"
#include "kos/KOSXML.h"

class KCSDeviceParser {
public:
    // `netId` 0 gives every pen style bit 0x4.
    KCSDeviceParser(uint32_t productId, uint32_t netId) : m_netId(netId), m_productId(productId) {}

    // Reads the product's package from the devices folder; false when it is missing or invalid.
    bool Read();
    // Reads a loaded device.xml; images come from `zip` (may be null: no images).
    bool ReadDocument(KOSXMLDocument* document, KOSZipFileIO* zip);

    uint32_t productIdRead = 0; // the PRODUCTID the package states
    std::u16string name;
    std::u16string description;
    uint32_t style = 0;
    KDKPtr<KOSShape> form;
    KDKPtr<KOSShape> bounds;
    KDKPtr<KOSArray> mountingStyles;
    KDKPtr<KOSArray> pens;
    KDKPtr<KGSImage> icon;
    KDKPtr<KGSImage> display;
    uint32_t defaultMountingStyle = 0;

    uint32_t ProductID() const { return m_productId; }

private:
    bool ReadDescription(KOSXMLElement* element);
    bool ReadForm(KOSXMLElement* element);
    bool ReadImage(KOSXMLElement* element);
    bool ReadMountingStyles(KOSXMLElement* element);
    bool ReadMountingStyle(KOSXMLElement* element, uint32_t index);
    bool ReadPens(KOSXMLElement* element);
    bool ReadPen(KOSXMLElement* element);
    bool LoadImage(const std::u16string& entry, KGSImage** out, bool* missing);

    uint32_t m_netId;
    uint32_t m_productId;
    KOSZipFileIO* m_zip = nullptr;
};

// Value parsers of the package's attributes (exposed for the tests): each answers false for
// text that does not hold the value.
bool KCSParseHex(const std::u16string& text, uint32_t& out);
bool KCSParseFloat(const std::u16string& text, float& out);
// Numbers separated by commas; false unless exactly `count` are found.
bool KCSParseFloats(const std::u16string& text, float* out, size_t count);
