// The image serializers: PNG (the module's own type), and the codec serializer that registers
// one platform codec type (JPEG, GIF, TIFF, BMP) for as long as it lives.
#pragma once

#include <string>

#include "KGSCommon.h"
#include "kgs/KGSImageManager.h"

// Reads an image of `mimeType` from the stream through the serializer registered for reading
// bitmaps or vector images of that type; false (out null, stream untouched) when there is none.
bool KGSLoadImage(KOSIO* stream, const char16_t* mimeType, KGSImage** out);

// The PNG serializer: one static object of the module, never counted.
class KGSBitmapImagePng final : public KGSImageSerializerCallback {
public:
    bool Read(KOSIO* stream, KGSImage** out) override;
    bool Write(KGSImage* image, KOSIO* stream) override;
};
KGSBitmapImagePng& KGSPngSerializer();

// A platform codec type. Creating it registers the MIME type with the module's image manager
// (capabilities read and write bitmap); destroying it unregisters the type.
class KGSImageSerializerImpl final : public KGSRefCounted<KOSInterface>, public KGSImageSerializerCallback {
public:
    KGSImageSerializerImpl(const char16_t* mimeType, const char16_t* description, const char16_t* extensions,
                           uint32_t imageFlags);

    bool QueryInterface(const GUID* id, void** out) override;
    bool Read(KOSIO* stream, KGSImage** out) override;
    bool Write(KGSImage* image, KOSIO* stream) override;

private:
    ~KGSImageSerializerImpl() override;

    std::u16string m_mimeType;
    uint32_t m_flags = KGS_IMAGE_READ_BITMAP | KGS_IMAGE_WRITE_BITMAP;
    uint32_t m_imageFlags;
};
