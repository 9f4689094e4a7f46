// KGSGroupGraphicsImpl: a drawing context that draws nothing and keeps every call as a draw
// record, and is itself a vector image of the size given at creation. A real drawing context
// that draws it replays the records onto itself (KGSGraphicsImpl::DrawImage).
//
// Record kinds (high 16 bits the group, low 16 the operation) and the words each keeps:
//   0 SetSmoothing: p0 | 1 SetOpacity: p0 | 2 SetClip/SetClipPath: p0 mode, p1 width, shape |
//   3 SetTransform: transform | 4 Save | 5 Restore |
//   0x10000 DrawLines: p0 colour, p1 width, p2 dash, p3 start cap, p4 end cap, p5 join, points |
//   0x20000 DrawRectangle, 0x20001 DrawEllipse: p0-p3 corners, p4 colour, p5 width, p6 dash,
//     p7 join, p8 inset | 0x20002 DrawPath: p4-p8, shape | 0x20003 DrawPolygon: p4-p8, points |
//   0x30000 FillRectangle, 0x30001 FillEllipse: p0-p3, p4 colour | 0x30002 FillPath: p4, shape |
//   0x30003 FillPolygon: p4, points |
//   0x40000 DrawImage (and its shorthands): p0-p3 source, p4-p7 destination, image |
//   0x50000 DrawText: p0-p3 rectangle, p4 size, p5 style, p6 flags, p7 alignment, p8 colour,
//     text, font family | 0x50001 DrawRichText: p0-p3 rectangle, text
// Floats are kept as their bits; nothing is converted.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KGSCommon.h"
#include "kgs/KGSGraphics.h"

class KGSGroupGraphicsImpl final : public KGSGraphics, public KGSVectorImage {
public:
    // A recording of that size; null when its measuring context cannot be made.
    static KGSGroupGraphicsImpl* Create(uint32_t width, uint32_t height);
    // The recording behind an image, or null when the image is not one.
    static KDKPtr<KGSGroupGraphicsImpl> From(KOSInterface* image);

    // Calls every record's operation on `target` in order. A recording already being replayed
    // on this thread (one that contains itself, directly or through others) replays nothing.
    void Replay(KGSGraphics* target);
    size_t RecordCount() const { return m_records.size(); }
    // Whether `other` is this recording or is drawn by it, directly or through other recordings.
    bool Reaches(const KGSGroupGraphicsImpl* other) const;

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KGSGraphics
    void DrawImage(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                   float dy2) override;
    void DrawImagePart(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float x, float y) override;
    void DrawImageStretched(KGSImage* image, float dx1, float dy1, float dx2, float dy2) override;
    void DrawImageAt(KGSImage* image, float x, float y) override;
    bool GetImage(KGSImage** out) override;
    void DrawText(const char16_t* text, float x1, float y1, float x2, float y2, const char16_t* fontFamily, float size,
                  uint32_t style, uint32_t flags, uint32_t alignment, uint32_t colour) override;
    KOSSIZE MeasureText(const char16_t* text, const char16_t* fontFamily, float size, uint32_t style, uint32_t flags,
                        uint32_t alignment) override;
    void DrawRichText(const char16_t* rtf, float x1, float y1, float x2, float y2) override;
    KOSSIZE MeasureRichText(const char16_t* rtf) override;
    float GetRichTextHeight(const char16_t* rtf, float width) override;
    void DrawLines(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width, uint32_t dash,
                   uint32_t startCap, uint32_t endCap, uint32_t join) override;
    void DrawPath(KOSShape* shape, uint32_t colour, float width, uint32_t dash, uint32_t join, bool inset) override;
    void DrawRectangle(float x1, float y1, float x2, float y2, uint32_t colour, float width, uint32_t dash,
                       uint32_t join, bool inset) override;
    void DrawEllipse(float x1, float y1, float x2, float y2, uint32_t colour, float width, uint32_t dash,
                     uint32_t join, bool inset) override;
    void DrawPolygon(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width, uint32_t dash,
                     uint32_t join, bool inset) override;
    void FillPath(KOSShape* shape, uint32_t colour) override;
    void FillRectangle(float x1, float y1, float x2, float y2, uint32_t colour) override;
    void FillEllipse(float x1, float y1, float x2, float y2, uint32_t colour) override;
    void FillPolygon(const KOS_POINTF* points, uint32_t count, uint32_t colour) override;
    void SetSmoothing(bool on) override;
    bool IsSmoothing() override { return m_smoothing; }
    void SetClipPath(KOSShape* shape, float width, uint32_t mode) override;
    void SetClip(KOSShape* shape, uint32_t mode) override { SetClipPath(shape, 0, mode); }
    void SetTransform(KOSTransform* transform) override;
    bool GetTransform(KOSTransform** out) override;
    bool Reserved1(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
    bool Reserved2(uint32_t, uint32_t) override { return true; }
    void SetOpacity(uint8_t opacity) override;
    uint8_t GetOpacity() override { return m_opacity; }
    void Save() override;
    void Restore() override;

    // KOSObject and KGSVectorImage: a recording is not copied or stored.
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KGSGroupGraphicsId; }
    bool Save(KOSIO* stream, const char16_t* mimeType) override;
    uint32_t GetWidth() override { return m_width; }
    uint32_t GetHeight() override { return m_height; }
    void ModifyFlags(uint32_t, uint32_t) override {}
    uint32_t GetFlags() override { return 0; }
    void GetMetafile(kpl::HENHMETAFILE*) override {}

private:
    struct Record {
        uint32_t kind = 0;
        uint32_t p[9] = {};
        std::u16string text, fontFamily;
        std::vector<KOS_POINTF> points;
        KDKPtr<KGSImage> image;
        KDKPtr<KOSShape> shape;
        KDKPtr<KOSTransform> transform;
        float F(int i) const;
        void SetF(int i, float v);
    };

    KGSGroupGraphicsImpl(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}
    ~KGSGroupGraphicsImpl();
    Record& Add(uint32_t kind);
    void ReplayOne(const Record& r, KGSGraphics* target) const;

    int32_t m_refCount = 1;
    std::vector<Record> m_records;
    uint32_t m_width, m_height;
    bool m_smoothing = false;
    uint8_t m_opacity = 0;
    KDKPtr<KOSTransform> m_transform;
    KGSGraphics* m_measuring = nullptr; // one reference
};
