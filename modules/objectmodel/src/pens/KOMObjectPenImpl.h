// KOMObjectPenImpl: the pen base and the pen of lines, rectangles and ellipses. PenDown makes a
// point-sized object through the factory, PenMove drags its rectangle out (grid snap, then the
// constrain rule), PenUp hands it over. While the pen's own style would draw nothing, the preview
// and its bounds use opaque black at a low transparency.
//
// The pen owns its object between PenDown and PenUp; the object has no parent meanwhile.
#pragma once

#include <atomic>

#include "kdk/KDKPtr.h"
#include "kom/KOMObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMObjectPen.h"

class KOMObjectPenImpl : public KOMTextObjectPen {
public:
    // `factory` makes the pen's objects; the pen keeps a reference to it.
    KOMObjectPenImpl(uint32_t type, KOMObjectFactory* factory);
    KOMObjectPenImpl(const KOMObjectPenImpl&) = delete;
    KOMObjectPenImpl& operator=(const KOMObjectPenImpl&) = delete;

    uint32_t AddRef() override;
    uint32_t Release() override;
    // KOMObjectPen and KOSInterface for every pen; KOMTextObjectPen only for text pens.
    bool QueryInterface(const GUID* id, void** out) override;

    uint32_t GetType() override { return m_type; }
    void PenDown(float x, float y, uint32_t time, uint32_t flags, float gridSpacing) override;
    void PenMove(float x, float y, uint32_t time, uint32_t flags, float gridSpacing) override;
    bool PenUp(float x, float y, uint32_t time, KOMObject** out, uint32_t flags, float gridSpacing) override;
    void Draw(KGSGraphics* graphics, uint32_t drawFlags) override;
    KOSRECT* GetUpdateRect(KOSRECT* out, KOSTransform* transform) override;
    uint32_t GetSupportedProperties() override { return m_supported; }
    float GetLineWidth() override { return m_lineWidth; }
    uint32_t GetLineColor() override { return m_lineColor; }
    uint32_t GetLineStyle() override { return m_lineStyle; }
    uint32_t GetLineCaps() override { return m_lineCaps; }
    uint32_t GetFillColor() override { return m_fillColor; }
    uint8_t GetTransparency() override { return m_transparency; }
    void SetLineWidth(float width) override;
    void SetLineColor(uint32_t argb) override;
    void SetLineStyle(uint32_t style) override;
    void SetLineCaps(uint32_t caps) override;
    void SetFillColor(uint32_t argb) override;
    void SetTransparency(uint8_t transparency) override;
    void GetStyle(KOMEditor* sink) override;

    bool GetFontName(KOSString** out) override;
    float GetFontSize() override { return m_fontSize; }
    uint32_t GetTextColor() override { return m_textColor; }
    uint32_t GetFontStyle() override { return m_fontStyle; }
    uint32_t GetTextAlignment() override { return m_textAlignment; }
    void SetFontName(const char16_t* name) override;
    void SetFontSize(float size) override { m_fontSize = size; }
    void SetTextColor(uint32_t argb) override { m_textColor = argb; }
    void SetFontStyle(uint32_t style) override { m_fontStyle = style; }
    void SetTextAlignment(uint32_t alignment) override { m_textAlignment = alignment; }

protected:
    virtual ~KOMObjectPenImpl();
    // Called as the last step of GetUpdateRect.
    virtual void ResetUpdateRect() {}
    // Makes the new object at the pen-down point; false and null for a type without one.
    virtual bool CreateObject(float x, float y, KOMObject** out);

    // The box of a point grown by half the line width; the same for a segment.
    KOSRECT PointBox(const KOS_POINTF& p) const;
    KOSRECT SegmentBox(const KOS_POINTF& p, const KOS_POINTF& q) const;
    // Union of two rectangles, both normalised first.
    static KOSRECT Union(const KOSRECT& a, const KOSRECT& b);
    // The line colour with the pen's transparency as its alpha; 0 for line colour 0.
    uint32_t PreviewColor() const;

    const uint32_t m_type;
    KDKPtr<KOMObjectFactory> m_factory;
    uint32_t m_supported;
    float m_lineWidth = 0.0f;
    uint32_t m_lineColor = 0;
    uint32_t m_lineStyle = 0;
    uint32_t m_lineCaps = 0;
    uint32_t m_fillColor = 0;
    uint8_t m_transparency = 0xFF;
    KDKPtr<KOSString> m_fontName;
    float m_fontSize = 0.0f;
    uint32_t m_textColor = 0;
    uint32_t m_fontStyle = 0;
    uint32_t m_textAlignment = 0;
    KDKPtr<KOMObject> m_object;
    KOSRECT m_update{0, 0, 0, 0};
    KOS_POINTF m_down{0, 0};
    float m_ratio = 1.0f;

private:
    bool DrawsNothing() const;
    // Runs `operation` on the held object with the preview style in force when needed.
    template <class Operation>
    void WithPreviewStyle(Operation operation);
    KOSRECT GetPreviewBounds();

    std::atomic<int32_t> m_refCount{1};
};
