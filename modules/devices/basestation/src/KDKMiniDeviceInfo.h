// KDKMiniDeviceInfo: the small reader of a product's device package for modules that need only
// its display name and icon. It reads "0x%08X.zip" of the product from the install's devices
// folder, and in its "device.xml" only:
//
//   DEVICE               document element; PRODUCTID (hexadecimal, optional 0x; the first 31
//                        characters are read) and NAME are required
//     FORM               every one, in document order
//       IMAGES           every one
//         IMAGE          NAME and FILE required; FILE names a PNG entry of the zip. A missing
//                        entry is skipped; NAME "icon" becomes the icon (a second one, or one that
//                        does not decode, makes the package invalid); other images are dropped
//
// Everything else in the file is ignored. Users read the three public members and release the
// reader; the reader owns the name and the icon.
#pragma once

#include <cstdint>

#include "KOSRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kos/KOSIO.h"
#include "kos/KOSRoot.h"
#include "kos/KOSString.h"
#include "kos/KOSXML.h"

class KDKMiniDeviceInfo final : public KOSRefCounted<KOSInterface> {
public:
    // A reader with the package of `productId` read; false (out unchanged) when it cannot be read.
    static bool Create(KOSRoot* root, uint32_t productId, KDKMiniDeviceInfo** out);
    // A reader with nothing read yet (count 1).
    static KDKMiniDeviceInfo* CreateEmpty();

    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }

    bool Load(uint32_t productId);
    // The read of "device.xml" once loaded; `zip` (may be null) holds the image entries.
    bool ReadDocument(KOSXMLDocument* document, KOSZipFileIO* zip);

    // PRODUCTID as the reader takes it: at most its first 31 characters, an optional "0x", then
    // hexadecimal digits up to the first other character (none: 0; beyond 32 bits: 0xFFFFFFFF).
    static uint32_t ParseProductId(const char16_t* text);

    uint32_t productId = 0;
    KDKPtr<KOSString> name;
    KDKPtr<KGSImage> icon;

private:
    KDKMiniDeviceInfo() = default;
    ~KDKMiniDeviceInfo() override = default;
    bool ReadImage(KOSXMLElement* image, KOSZipFileIO* zip);

};
