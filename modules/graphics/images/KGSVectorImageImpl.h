// A vector image: an enhanced metafile. Its size is the metafile's frame in pixels at 96 DPI.
#pragma once

#include "KGSImageCommon.h"
#include "kgs/KGSImageManager.h"
#include "kpl/metafile.h"

class KGSVectorImageImpl final : public KGSImageCommonImpl<KGSVectorImage> {
public:
    // Takes ownership of `metafile` (may be null).
    explicit KGSVectorImageImpl(kpl::HENHMETAFILE metafile);

    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KGSVectorImage; }
    bool Save(KOSIO* stream, const char16_t* mimeType) override;
    uint32_t GetWidth() override;
    uint32_t GetHeight() override;
    void GetMetafile(kpl::HENHMETAFILE* out) override;
    // The MD5 of the data bytes of every record, in order.
    void UpdateDigest();

    // Replaces the metafile (taking ownership); the digest becomes stale.
    void SetMetafile(kpl::HENHMETAFILE metafile);

private:
    ~KGSVectorImageImpl() override;

    kpl::HENHMETAFILE m_metafile = nullptr;
};

// The EMF and placeable WMF serializers: static objects of the module, never counted.
class KGSVectorImageEmf final : public KGSImageSerializerCallback {
public:
    bool Read(KOSIO* stream, KGSImage** out) override;
    bool Write(KGSImage* image, KOSIO* stream) override;
};
KGSVectorImageEmf& KGSEmfSerializer();

// Placeable WMF: a 22-byte header, then the Windows metafile bits.
//   offset size field
//   0      4    key 0x9AC6CDD7
//   4      2    handle (0)
//   6      8    bounding box left, top, right, bottom (s16)
//   14     2    units per inch
//   16     4    reserved (0)
//   20     2    checksum: XOR of the ten 16-bit words before it
class KGSVectorImageWmf final : public KGSImageSerializerCallback {
public:
    bool Read(KOSIO* stream, KGSImage** out) override;
    bool Write(KGSImage* image, KOSIO* stream) override;
};
KGSVectorImageWmf& KGSWmfSerializer();

// Makes a vector image of a copy of `metafile`; false for null.
bool KGSCreateVectorImage(kpl::HENHMETAFILE metafile, KGSVectorImage** out);

// The factory's vector image of a metafile: the picture placed at (0, 0) in w x h screen pixels,
// w = trunc(frame width x 100 / (LOGPIXELSX x 25.4)) (a frame one inch wide is 104 pixels at 96
// DPI, the size stored notebooks were made with), h likewise. The records stay as they are; the
// new header's frame is (0, 0, w, h) in 0.01 mm at the screen's DPI, and every player maps the
// bounds the records were drawn in onto that frame, which is what playing the picture into
// (0, 0, w, h) records. False for null or a screen without DPI; the caller keeps its metafile.
bool KGSRecordVectorImage(kpl::HENHMETAFILE metafile, KGSVectorImage** out);
