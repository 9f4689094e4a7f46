// Images: reference-counted pictures with a size, a flags word and a content digest. A bitmap
// image holds 32-bit ARGB pixels, a vector image an enhanced metafile.
//
// Pixels cross every interface as u32 0xAARRGGBB values (not premultiplied), width * height of
// them, row after row from the top row, without padding. Each image carries a re-entrant lock
// that every operation holds; a drawing context on an image holds it for its whole life.
#pragma once

#include <cstdint>

#include "kos/KOSIO.h"
#include "kos/KOSInterface.h"
#include "kpl/gdi.h"

KOS_DEFINE_ID(IID_KGSImage, "{26310D85-25FF-449E-B822-9471A77A2B4B}");
// The type ids of the two kinds, also answered as their interfaces.
KOS_DEFINE_ID(IID_KGSBitmapImage, "{31168507-02F1-49FB-9439-27FB328B07E9}");
KOS_DEFINE_ID(IID_KGSVectorImage, "{110778D6-9273-41E3-B800-33A7F310F40D}");

// Image flags (GetFlags): the image was read through the JPEG type.
inline constexpr uint32_t KGS_IMAGE_FLAG_JPEG = 0x1;

class KGSImage : public KOSObject {
public:
    // KOSObject::Clone: a new image of the same kind with a copy of the content, the digest and
    // the flags. KOSObject::Compare: images of the same kind order by width, height, then digest;
    // other objects by address.

    // Writes the image through the serializer registered for `mimeType` with the write
    // capability of this kind; false (stream untouched) when there is none.
    virtual bool Save(KOSIO* stream, const char16_t* mimeType) = 0;
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    // flags = set | (flags & ~clear).
    virtual void ModifyFlags(uint32_t clear, uint32_t set) = 0;
    virtual uint32_t GetFlags() = 0;
};

class KGSBitmapImage : public KGSImage {
public:
    // Copies width * height pixels into `out`; false for null or an image without pixels.
    virtual bool GetPixels(uint32_t* out) = 0;
    // Replaces every pixel from `pixels` (width * height values). The digest becomes stale and
    // the flags 0 in every case.
    virtual bool SetPixels(const uint32_t* pixels) = 0;
    // Whether the image has its pixel store (an image of a size the platform refused has none
    // and reports size 0).
    virtual bool IsValid() = 0;
    // Brings the MD5 digest of the pixels up to date.
    virtual void UpdateDigest() = 0;
};

class KGSVectorImage : public KGSImage {
public:
    // A new enhanced metafile with the image's content, owned by the caller; null when the
    // platform refuses.
    virtual void GetMetafile(kpl::HENHMETAFILE* out) = 0;
};
