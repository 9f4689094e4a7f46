// The PDF page as a drawing context: where pictures are placed, the stroke operators, and the
// operations that leave the page as it is.
#include <string>

#include "PdfTestSupport.h"

namespace {

TEST(PdfPage, PicturesAreFittedInsideTheMargins)
{
    struct Case {
        float pageWidth, pageHeight;
        uint32_t w, h;
        const char* content;
    };
    const Case cases[] = {
        // Scales within 0.01 of each other fill the whole box.
        {1024, 768, 1000, 760, " q 756 0 0 576 18 18 cm/XImage0 Do Q"},
        {1024, 768, 1024, 768, " q 756 0 0 567 18 22 cm/XImage0 Do Q"},
        // A square page is landscape.
        {500, 500, 300, 300, " q 576 0 0 576 108 18 cm/XImage0 Do Q"},
        {768, 1024, 768, 1024, " q 567 0 0 756 22 18 cm/XImage0 Do Q"},
        // Small pictures are scaled up.
        {1024, 768, 10, 100, " q 57 0 0 576 367 18 cm/XImage0 Do Q"},
        {768, 1024, 100, 10, " q 576 0 0 57 18 367 cm/XImage0 Do Q"},
    };
    for (const Case& c : cases) {
        KDKPtr<KOMPdfDocument> document = NewPdfDocument();
        KDKPtr<KOMPdfPageObject> page = AddPdfPage(document.Get(), c.pageWidth, c.pageHeight);
        page->DrawImageAt(Plain(c.w, c.h, 0xFF102030).Get(), 123, 456);
        EXPECT_EQ(std::u16string(page->GetContentText().begin(), page->GetContentText().end()),
                  std::u16string(c.content, c.content + std::char_traits<char>::length(c.content)))
            << c.w << " x " << c.h;
    }
}

TEST(PdfPage, ThePageShapeGivesTheMediaBox)
{
    struct Case {
        float left, top, right, bottom;
        const char* box;
    };
    const Case cases[] = {
        {0, 0, 1024, 768, "[0.000000 0.000000 792.000000 612.000000]"},
        {0, 0, 500, 500, "[0.000000 0.000000 792.000000 612.000000]"},
        {10, 10, 20, 20.5f, "[0.000000 0.000000 612.000000 792.000000]"},
    };
    for (const Case& c : cases) {
        KDKPtr<KOMPdfDocument> document = NewPdfDocument();
        KDKPtr<KOMPdfPageObject> page;
        page.Attach(document->AddPage(c.left, c.top, c.right, c.bottom));
        ASSERT_TRUE(page.IsValid());
        const auto objects = PdfObjects(WritePdf(document.Get()));
        ASSERT_GE(objects.size(), 3u);
        EXPECT_EQ(Entry(objects[2].second.dictionary, "/MediaBox"), c.box);
    }
}

TEST(PdfPage, APageWithNothingDrawnHasAnEmptyContentStream)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    AddPdfPage(document.Get(), 1024, 768);
    const auto objects = PdfObjects(WritePdf(document.Get()));
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(objects[4].second.dictionary, "<<\r\n/Length 8\r\n/Filter /FlateDecode\r\n>>\r\n");
    EXPECT_EQ(Inflate(objects[4].second.stream), "");
    EXPECT_EQ(Entry(objects[3].second.dictionary, "/XObject"), "");
}

TEST(PdfPage, EveryPictureOfAPageIsNamedInItsResources)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    KDKPtr<KOMPdfPageObject> page = AddPdfPage(document.Get(), 1024, 768);
    page->DrawImageAt(Plain(1024, 768, 0xFFFF0000).Get(), 0, 0);
    page->DrawImageAt(Plain(100, 700, 0xFF0000FF).Get(), 0, 0);
    const auto objects = PdfObjects(WritePdf(document.Get()));
    ASSERT_EQ(objects.size(), 7u);
    EXPECT_EQ(Entry(objects[3].second.dictionary, "/XObject"), "<< /XImage0 6 0 R /XImage1 7 0 R >>");
    // One /XObject entry however many pictures.
    EXPECT_EQ(objects[3].second.dictionary.find("/XObject"), objects[3].second.dictionary.rfind("/XObject"));
    EXPECT_EQ(Inflate(objects[4].second.stream),
              " q 756 0 0 567 18 22 cm/XImage0 Do Q q 82 0 0 576 355 18 cm/XImage1 Do Q");
    EXPECT_EQ(Entry(objects[6].second.dictionary, "/Name"), "/XImage1");
}

TEST(PdfPage, PicturesWithoutPixelsDrawNothing)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    KDKPtr<KOMPdfPageObject> page = AddPdfPage(document.Get(), 1024, 768);
    KDKPtr<KGSBitmapImage> empty;
    empty.Attach(new KGSBitmapImageImpl(0, 0));
    page->DrawImageAt(empty.Get(), 0, 0);
    page->DrawImageAt(nullptr, 0, 0);
    EXPECT_TRUE(page->GetContentText().empty());
    EXPECT_EQ(PdfObjects(WritePdf(document.Get())).size(), 5u);
}

TEST(PdfPage, LinesStrokeWithCapsJoinsColourAndWidth)
{
    const KOS_POINTF two[] = {{10, 20}, {30.5f, 40}};
    // 700.125 is exact in binary: printf rounds the tie to even.
    const KOS_POINTF three[] = {{0, 0}, {1.005f, 2.25f}, {-3, 700.125f}};
    struct Case {
        const KOS_POINTF* points;
        uint32_t count, colour;
        float width;
        uint32_t startCap, endCap, join;
        const char* content;
    };
    const Case cases[] = {
        {two, 2, 0xFF000000, 2, KGS_CAP_FLAT, KGS_CAP_ROUND, KGS_JOIN_ROUND,
         " q 0 J 1 j 0.000 0.000 0.000 RG 2.000000 w 10.00 20.00 m 30.50 40.00 l S Q"},
        {two, 2, 0xFFFF0000, 1.5f, KGS_CAP_SQUARE, KGS_CAP_FLAT, KGS_JOIN_BEVEL,
         " q 2 J 2 j 1.000 0.000 0.000 RG 1.500000 w 10.00 20.00 m 30.50 40.00 l S Q"},
        {two, 2, 0xFF00FF00, 3, KGS_CAP_TRIANGLE, KGS_CAP_FLAT, KGS_JOIN_MITER,
         " q 1 J 0 j 0.000 1.000 0.000 RG 3.000000 w 10.00 20.00 m 30.50 40.00 l S Q"},
        // Alpha is not used: a transparent colour still strokes.
        {two, 2, 0x00336699, 0, KGS_CAP_ROUND, KGS_CAP_ROUND, KGS_JOIN_ROUND,
         " q 1 J 1 j 0.200 0.400 0.600 RG 0.000000 w 10.00 20.00 m 30.50 40.00 l S Q"},
        // Unknown caps and joins set no operator.
        {three, 3, 0xFF0000FF, 0.25f, 7, 7, 9,
         " q 0.000 0.000 1.000 RG 0.250000 w 0.00 0.00 m 1.00 2.25 l -3.00 700.12 l S Q"},
        {three, 1, 0xFF7F7F7F, 1, KGS_CAP_FLAT, KGS_CAP_FLAT, KGS_JOIN_MITER,
         " q 0 J 0 j 0.498 0.498 0.498 RG 1.000000 w 0.00 0.00 m S Q"},
        // No point: a stroke without a current point would not be valid content.
        {two, 0, 0xFF000000, 1, KGS_CAP_FLAT, KGS_CAP_FLAT, KGS_JOIN_MITER, ""},
        {nullptr, 4, 0xFF000000, 1, KGS_CAP_FLAT, KGS_CAP_FLAT, KGS_JOIN_MITER, ""},
    };
    for (const Case& c : cases) {
        KDKPtr<KOMPdfDocument> document = NewPdfDocument();
        KDKPtr<KOMPdfPageObject> page = AddPdfPage(document.Get(), 1024, 768);
        page->DrawLines(c.points, c.count, c.colour, c.width, KGS_DASH_DASH, c.startCap, c.endCap, c.join);
        const std::u16string& text = page->GetContentText();
        EXPECT_EQ(std::string(text.begin(), text.end()), c.content);
    }
}

TEST(PdfPage, OtherOperationsLeaveThePageAsItIs)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    KDKPtr<KOMPdfPageObject> page = AddPdfPage(document.Get(), 1024, 768);
    const KOS_POINTF points[] = {{1, 1}, {50, 50}, {1, 50}};
    KDKPtr<KGSBitmapImage> picture = Plain(8, 8, 0xFFFFFFFF);
    page->DrawLines(points, 2, 0xFF000000, 1, 0, 0, 0, 0);
    const std::u16string before = page->GetContentText();

    page->DrawImage(picture.Get(), 0, 0, 8, 8, 0, 0, 100, 100);
    page->DrawImagePart(picture.Get(), 0, 0, 4, 4, 10, 10);
    page->DrawImageStretched(picture.Get(), 0, 0, 100, 100);
    page->DrawText(u"text", 0, 0, 100, 20, u"Sans", 12, KGS_FONT_BOLD, 0, 0, 0xFF000000);
    page->DrawRichText(u"{\\rtf1 x}", 0, 0, 100, 20);
    page->DrawPath(nullptr, 0xFF000000, 1, 0, 0, false);
    page->DrawRectangle(0, 0, 10, 10, 0xFF000000, 1, 0, 0, false);
    page->DrawEllipse(0, 0, 10, 10, 0xFF000000, 1, 0, 0, true);
    page->DrawPolygon(points, 3, 0xFF000000, 1, 0, 0, false);
    page->FillPath(nullptr, 0xFF000000);
    page->FillRectangle(0, 0, 10, 10, 0xFF000000);
    page->FillEllipse(0, 0, 10, 10, 0xFF000000);
    page->FillPolygon(points, 3, 0xFF000000);
    page->SetSmoothing(false);
    page->SetClipPath(nullptr, 0, KGS_CLIP_REPLACE);
    page->SetClip(nullptr, KGS_CLIP_INTERSECT);
    page->SetTransform(nullptr);
    page->SetOpacity(128);
    page->Save();
    page->Restore();
    EXPECT_EQ(page->GetContentText(), before);
    EXPECT_EQ(PdfObjects(WritePdf(document.Get())).size(), 5u);

    // The fixed answers.
    const KOSSIZE text = page->MeasureText(u"text", u"Sans", 12, 0, 0, 0);
    const KOSSIZE rich = page->MeasureRichText(u"{\\rtf1 x}");
    EXPECT_EQ(text.width + text.height + rich.width + rich.height, 0.0f);
    EXPECT_EQ(page->GetRichTextHeight(u"{\\rtf1 x}", 100), 0.0f);
    EXPECT_TRUE(page->IsSmoothing());
    EXPECT_EQ(page->GetOpacity(), 0);
    EXPECT_TRUE(page->Reserved1(1, 2, 3, 4));
    EXPECT_TRUE(page->Reserved2(1, 2));
    KGSImage* image = picture.Get();
    EXPECT_FALSE(page->GetImage(&image));
    EXPECT_EQ(image, nullptr);
    KOSTransform* transform = reinterpret_cast<KOSTransform*>(&image);
    EXPECT_FALSE(page->GetTransform(&transform));
    EXPECT_EQ(transform, nullptr);
    EXPECT_TRUE(page->Read(nullptr));
}

TEST(PdfPage, DrawingAfterTheDocumentWentChangesNothing)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    KDKPtr<KOMPdfPageObject> page = AddPdfPage(document.Get(), 1024, 768);
    document.Release();
    page->DrawImageAt(Plain(4, 4, 0xFF000000).Get(), 0, 0);
    EXPECT_TRUE(page->GetContentText().empty());
}

}  // namespace
