// The drawing context over the platform's GDI+ subset, on a window DC, an off-screen DIB section
// or a bitmap image.
#pragma once

#include <memory>
#include <vector>

#include "KGSCommon.h"
#include "kgs/KGSClipBounds.h"
#include "kpl/gdi.h"
#include "kpl/gdiplus.h"
#include "kpl/window.h"

class KGSBitmapImageImpl;

class KGSGraphicsImpl final : public KGSRefCounted<KGSPrinterGraphics>, public KGSOffScreenGraphics,
                              public KGSClipBounds {
public:
    // Window kind on a DC: `deleteDC` deletes it when the context ends.
    static KGSGraphicsImpl* CreateOnDC(kpl::HDC dc, kpl::HWND window, bool deleteDC, bool releaseDC);
    // Memory kind: an off-screen DIB of that size.
    static KGSGraphicsImpl* CreateOffScreen(uint32_t width, uint32_t height);
    // Printer kind: a printer DC for `printer` (a CUPS destination, or "file:<path>" for a PDF
    // file) with the device mode (kpl::DEVMODEW, or null), deleted when the context ends. Null
    // when no DC can be made for it.
    static KGSGraphicsImpl* CreatePrinter(const char16_t* printer, const void* devMode = nullptr);
    // Image kind: takes a reference to the image and holds its lock until the context ends. Only
    // bitmap images are drawn into; a context on a vector image draws nothing.
    static KGSGraphicsImpl* CreateOnImage(KGSImage* image);

    bool IsValidContext() const { return m_valid; }
    // A context on a printer DC handed in (kpl/print.h) is of the printer kind.
    void SetPrinterKind() { m_kind = KGS_GRAPHICS_PRINTER; }
    uint32_t GetKind() const { return m_kind; }

    // KOSInterface (both faces share the count).
    uint32_t AddRef() override { return KGSRefCounted<KGSPrinterGraphics>::AddRef(); }
    uint32_t Release() override { return KGSRefCounted<KGSPrinterGraphics>::Release(); }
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
    bool IsSmoothing() override;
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

    // KGSPrinterGraphics: the document calls answer > 0 on success, a value <= 0 on failure (and
    // on contexts of other kinds).
    KOSSIZE GetPageSize() override;
    int32_t StartDocument(const char16_t* documentName) override;
    int32_t EndDocument() override;
    int32_t StartPage() override;
    int32_t EndPage() override;
    void DrawImageDirect(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                         float dy2) override;
    bool GetSize(float out[2]) override;

    // KGSOffScreenGraphics
    void BeginPaint() override;
    void EndPaint() override;
    void CopyTo(KGSGraphics* target, float dx1, float dy1, float dx2, float dy2, float sx1, float sy1, float sx2,
                float sy2) override;
    void CopyRectTo(KGSGraphics* target, float dx1, float dy1, float dx2, float dy2, float sx, float sy) override;
    void CopyAllTo(KGSGraphics* target, float x, float y, float sx, float sy) override;
    void CopyAllToPoint(KGSGraphics* target, float x, float y) override;

    // KGSClipBounds
    bool GetClipBounds(KOSRECT* out) override;

private:
    KGSGraphicsImpl() = default;
    ~KGSGraphicsImpl() override;
    // KGSAdjustFontSize: points as drawn on this context for the text flags.
    float AdjustFontSize(float size, uint32_t flags) const;
    // KGSRasterizeImage: the visible part of a vector image or recording as a new bitmap (out,
    // one reference) at this context's resolution; the rectangles become the bitmap's and the
    // visible destination. False when nothing of it is visible.
    bool RasterizeImage(KGSImage* image, KGSRECTF& source, KGSRECTF& dest, KGSBitmapImage** out);
    // Transform, clip and quality to their initial values.
    void SetDefaultState();
    uint32_t WithOpacity(uint32_t colour) const;
    kpl::gdiplus::Pen MakePen(uint32_t colour, float width, uint32_t dash, uint32_t join, bool inset) const;

    bool m_valid = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_kind = 0;
    uint8_t m_opacity = 255;
    std::unique_ptr<kpl::gdiplus::Graphics> m_graphics;
    kpl::HWND m_window = nullptr;
    kpl::HDC m_dc = nullptr;
    bool m_deleteDC = false;
    bool m_releaseDC = false;
    KGSImage* m_targetImage = nullptr;         // one reference (image kind)
    KGSBitmapImageImpl* m_targetBitmap = nullptr; // the same image when it is a bitmap of ours
    KOSThreadSync* m_imageLock = nullptr;         // the target image's lock, held until the end
    kpl::HBITMAP m_dib = nullptr;
    kpl::HDC m_memoryDC = nullptr;
    kpl::HGDIOBJ m_previousBitmap = nullptr;
    std::vector<uint32_t> m_saveStack;
};

// KGSCreateCompatibleDIB: a 32-bit DIB section of that size in the screen's format for `dc`
// (null is the screen); null for a zero size or a DC that is not a window-style DC.
kpl::HBITMAP KGSCreateCompatibleDIB(kpl::HDC dc, uint32_t width, uint32_t height);
