// A bitmap image: 32-bit ARGB pixels in a platform bitmap.
#pragma once

#include <memory>

#include "KGSImageCommon.h"
#include "kpl/gdiplus.h"

class KGSBitmapImageImpl final : public KGSImageCommonImpl<KGSBitmapImage> {
public:
    // A transparent bitmap of that size; a size the platform refuses leaves the platform bitmap
    // without pixels (size 0, GetPixels and SetPixels false).
    KGSBitmapImageImpl(uint32_t width, uint32_t height);

    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KGSBitmapImage; }
    bool Save(KOSIO* stream, const char16_t* mimeType) override;
    uint32_t GetWidth() override;
    uint32_t GetHeight() override;
    bool GetPixels(uint32_t* out) override;
    bool SetPixels(const uint32_t* pixels) override;
    bool IsValid() override;
    void UpdateDigest() override;

    // Replaces the platform bitmap; the digest becomes stale and the flags 0.
    void SetBitmap(std::unique_ptr<kpl::gdiplus::Bitmap> bitmap);
    // The platform bitmap a drawing context draws into; borrowed, may be null.
    kpl::gdiplus::Bitmap* GetBitmap() { return m_bitmap.get(); }

private:
    std::unique_ptr<kpl::gdiplus::Bitmap> m_bitmap;
};

// Makes a bitmap image (pixels may be null); false (out null) when the image cannot be allocated.
bool KGSCreateBitmapImage(uint32_t width, uint32_t height, const uint32_t* pixels, KGSBitmapImage** out);
