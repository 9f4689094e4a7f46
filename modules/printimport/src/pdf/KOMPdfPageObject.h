// KOMPdfPageObject: one page of a KOMPdfDocument, and a drawing context for it.
//
// Two drawing operations reach the page: DrawImageAt places a bitmap image, fitted to the media
// box inside an 18-point margin with its aspect kept, as an RGB image XObject; DrawLines strokes
// a polyline in PDF user space (points, origin bottom left, no transform of the page's own).
// Every other operation of KGSGraphics draws nothing and answers a fixed value: the export draws
// a notebook page as one picture, so text, shapes, clips, transforms and opacity arrive as its
// pixels.
#pragma once

#include <cstdint>
#include <string>

#include "KOMPdfObjects.h"
#include "kgs/KGSGraphics.h"

class KOMPdfDocument;

class KOMPdfPageObject final : public KOMPdfRefCounted<KGSGraphics> {
public:
    // Made by KOMPdfDocument::AddPage with the page's three dictionaries, already filled.
    KOMPdfPageObject(KOMPdfDocument* document, KOMPdfDictionaryObject* page, KOMPdfDictionaryObject* resources,
                     KOMPdfDictionaryObject* contents, KOSArray* images, float mediaWidth, float mediaHeight);

    void DrawImage(KGSImage*, float, float, float, float, float, float, float, float) override {}
    void DrawImagePart(KGSImage*, float, float, float, float, float, float) override {}
    void DrawImageStretched(KGSImage*, float, float, float, float) override {}
    // Places a bitmap image (other kinds draw nothing) on the page; x and y are not used.
    void DrawImageAt(KGSImage* image, float x, float y) override;
    bool GetImage(KGSImage** out) override;
    void DrawText(const char16_t*, float, float, float, float, const char16_t*, float, uint32_t, uint32_t, uint32_t,
                  uint32_t) override
    {
    }
    KOSSIZE MeasureText(const char16_t*, const char16_t*, float, uint32_t, uint32_t, uint32_t) override
    {
        return {0.0f, 0.0f};
    }
    void DrawRichText(const char16_t*, float, float, float, float) override {}
    KOSSIZE MeasureRichText(const char16_t*) override { return {0.0f, 0.0f}; }
    float GetRichTextHeight(const char16_t*, float) override { return 0.0f; }
    // Strokes the polyline in the colour's red, green and blue (alpha is not used) with the
    // start cap and the join; the dash style and the end cap are not used. No points: nothing.
    void DrawLines(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width, uint32_t dash,
                   uint32_t startCap, uint32_t endCap, uint32_t join) override;
    void DrawPath(KOSShape*, uint32_t, float, uint32_t, uint32_t, bool) override {}
    void DrawRectangle(float, float, float, float, uint32_t, float, uint32_t, uint32_t, bool) override {}
    void DrawEllipse(float, float, float, float, uint32_t, float, uint32_t, uint32_t, bool) override {}
    void DrawPolygon(const KOS_POINTF*, uint32_t, uint32_t, float, uint32_t, uint32_t, bool) override {}
    void FillPath(KOSShape*, uint32_t) override {}
    void FillRectangle(float, float, float, float, uint32_t) override {}
    void FillEllipse(float, float, float, float, uint32_t) override {}
    void FillPolygon(const KOS_POINTF*, uint32_t, uint32_t) override {}
    void SetSmoothing(bool) override {}
    bool IsSmoothing() override { return true; }
    void SetClipPath(KOSShape*, float, uint32_t) override {}
    void SetClip(KOSShape*, uint32_t) override {}
    void SetTransform(KOSTransform*) override {}
    bool GetTransform(KOSTransform** out) override;
    bool Reserved1(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
    bool Reserved2(uint32_t, uint32_t) override { return true; }
    void SetOpacity(uint8_t) override {}
    uint8_t GetOpacity() override { return 0; }
    void Save() override {}
    void Restore() override {}

    // Reading PDF is not part of the writer: reads nothing and answers true.
    bool Read(KOSIO* stream);
    // Writes the page dictionary, the resources, the contents (the operators drawn so far, Flate
    // compressed) and the images in the order drawn; stops at the first failure.
    bool Write(KOSIO* stream);

    KOMPdfDictionaryObject* GetPageDictionary() const { return m_page.Get(); }
    // The content operators drawn so far.
    const std::u16string& GetContentText() const { return m_content; }
    // Called by the document as it goes: drawing after that changes nothing.
    void ForgetDocument() { m_document = nullptr; }

private:
    ~KOMPdfPageObject() override = default;

    KOMPdfDocument* m_document;  // not counted: the document holds the page
    KDKPtr<KOMPdfDictionaryObject> m_page;
    KDKPtr<KOMPdfDictionaryObject> m_resources;
    KDKPtr<KOMPdfDictionaryObject> m_contents;
    KDKPtr<KOSArray> m_images;     // the image dictionaries, in the order drawn
    std::u16string m_content;      // the content operators, each fragment led by a space
    std::u16string m_xobjects;     // " /XImage0 6 0 R" for every image, for the resources
    float m_mediaWidth;
    float m_mediaHeight;
};
