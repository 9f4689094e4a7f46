// Printing a page: the layout on a recording printer context, and a real print job on a file
// device that becomes a PDF of one sheet per call.
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "HelperTest.h"
#include "KOSRefCounted.h"
#include "KOMPrintPage.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/print.h"

namespace {

// Records the sheet calls, texts, lines, frames and transforms; every text is 100 units high.
class RecordingPrinter final : public KOSRefCounted<KGSPrinterGraphics> {
public:
    struct Text {
        std::u16string text;
        KOSRECT rect;
        uint32_t alignment;
    };
    explicit RecordingPrinter(KOSSIZE sheet) : sheet(sheet) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KGSPrinterGraphics, IID_KGSGraphics, IID_KOSInterface);
    }
    void DrawImage(KGSImage*, float, float, float, float, float, float, float, float) override {}
    void DrawImagePart(KGSImage*, float, float, float, float, float, float) override {}
    void DrawImageStretched(KGSImage*, float, float, float, float) override {}
    void DrawImageAt(KGSImage*, float, float) override {}
    bool GetImage(KGSImage** out) override
    {
        *out = nullptr;
        return false;
    }
    void DrawText(const char16_t* text, float x1, float y1, float x2, float y2, const char16_t* font, float size,
                  uint32_t style, uint32_t, uint32_t alignment, uint32_t colour) override
    {
        if (inSheet && !pageDrawn) texts.push_back({text, {x1, y1, x2, y2}, alignment});
        fontsRight &= std::u16string(font) == u"%DEFAULT_FONT%" && size == 12 && style == 0 && colour == 0xFF000000;
    }
    KOSSIZE MeasureText(const char16_t* text, const char16_t*, float, uint32_t, uint32_t, uint32_t) override
    {
        return {10.0f * std::u16string(text).size(), 100};
    }
    void DrawRichText(const char16_t*, float, float, float, float) override {}
    KOSSIZE MeasureRichText(const char16_t*) override { return {0, 0}; }
    float GetRichTextHeight(const char16_t*, float) override { return 0; }
    void DrawLines(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width, uint32_t, uint32_t,
                   uint32_t, uint32_t) override
    {
        if (inSheet && !pageDrawn && count == 2 && points[0].y == points[1].y && colour == 0xFF000000 && width == 0)
            lines.push_back({points[0].x, points[0].y, points[1].x, points[1].y});
    }
    void DrawPath(KOSShape*, uint32_t, float, uint32_t, uint32_t, bool) override {}
    void DrawRectangle(float x1, float y1, float x2, float y2, uint32_t colour, float width, uint32_t, uint32_t,
                       bool) override
    {
        if (colour == 0xFF000000 && width == 0) frames.push_back({x1, y1, x2, y2});
    }
    void DrawEllipse(float, float, float, float, uint32_t, float, uint32_t, uint32_t, bool) override {}
    void DrawPolygon(const KOS_POINTF*, uint32_t, uint32_t, float, uint32_t, uint32_t, bool) override {}
    void FillPath(KOSShape*, uint32_t) override {}
    void FillRectangle(float, float, float, float, uint32_t) override {}
    void FillEllipse(float, float, float, float, uint32_t) override {}
    void FillPolygon(const KOS_POINTF*, uint32_t, uint32_t) override {}
    void SetSmoothing(bool) override {}
    bool IsSmoothing() override { return false; }
    void SetClipPath(KOSShape*, float, uint32_t) override {}
    void SetClip(KOSShape* shape, uint32_t mode) override { clipCleared = shape == nullptr && mode == KGS_CLIP_REPLACE; }
    void SetTransform(KOSTransform* transform) override
    {
        if (transform == nullptr) {
            transformCleared = true;
            return;
        }
        transform->GetMatrix(matrix);
        pageDrawn = true; // the page is drawn under the transform that comes next
    }
    bool GetTransform(KOSTransform** out) override
    {
        *out = nullptr;
        return false;
    }
    bool Reserved1(uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
    bool Reserved2(uint32_t, uint32_t) override { return false; }
    void SetOpacity(uint8_t) override {}
    uint8_t GetOpacity() override { return 255; }
    void Save() override {}
    void Restore() override {}
    KOSSIZE GetPageSize() override { return sheet; }
    int32_t StartDocument(const char16_t*) override { return 1; }
    int32_t EndDocument() override { return 1; }
    int32_t StartPage() override
    {
        inSheet = true;
        return 1;
    }
    int32_t EndPage() override
    {
        inSheet = false;
        ++sheets;
        return 1;
    }
    void DrawImageDirect(KGSImage*, float, float, float, float, float, float, float, float) override {}
    bool GetSize(float[2]) override { return false; }

    KOSSIZE sheet;
    bool inSheet = false, pageDrawn = false, clipCleared = false, transformCleared = false, fontsRight = true;
    int sheets = 0;
    double matrix[6] = {};
    std::vector<Text> texts;
    std::vector<KOSRECT> lines, frames;

};

void ExpectRect(const KOSRECT& r, float left, float top, float right, float bottom)
{
    EXPECT_FLOAT_EQ(r.left, left);
    EXPECT_FLOAT_EQ(r.top, top);
    EXPECT_FLOAT_EQ(r.right, right);
    EXPECT_FLOAT_EQ(r.bottom, bottom);
}

class PrintPageTest : public HelperTest {};

TEST_F(PrintPageTest, TitleAndPageNumberFrameThePageOnTheSheet)
{
    KDKPtr<RecordingPrinter> printer;
    printer.Attach(new RecordingPrinter({4800, 6400}));
    KDKPtr<KOMPageObject> page = NewPage(1024, 768);
    KOSRECT bounds{};
    page->GetBoundingRect(&bounds);
    ExpectRect(bounds, 0, 0, 1024, 768);
    PrintPage(printer.Get(), page.Get(), KOM_PRINT_FRAME | KOM_PRINT_TITLE | KOM_PRINT_PAGE_NUMBER, u"Lesson",
              u"unused footer", 12);

    EXPECT_EQ(printer->sheets, 1);
    EXPECT_TRUE(printer->fontsRight);
    // Margins 240 and 320; the title on top with a line under it, the number at the bottom right
    // with a line above it.
    ASSERT_EQ(printer->texts.size(), 2u);
    EXPECT_EQ(printer->texts[0].text, u"Lesson");
    ExpectRect(printer->texts[0].rect, 240, 320, 4560, 420);
    EXPECT_EQ(printer->texts[0].alignment, 0x9u);
    EXPECT_EQ(printer->texts[1].text, u"12");
    ExpectRect(printer->texts[1].rect, 240, 5980, 4560, 6080);
    EXPECT_EQ(printer->texts[1].alignment, 0x21u);
    ASSERT_EQ(printer->lines.size(), 2u);
    ExpectRect(printer->lines[0], 240, 420, 4560, 420);
    ExpectRect(printer->lines[1], 240, 5980, 4560, 5980);
    // The page fills the width of 240..4560 below two title heights (520) and above two footer
    // heights (5880), centred vertically.
    const double s = 4320.0 / 1024;
    EXPECT_NEAR(printer->matrix[0], s, 1e-6);
    EXPECT_NEAR(printer->matrix[4], s, 1e-6);
    EXPECT_NEAR(printer->matrix[2], 240, 1e-3);
    EXPECT_NEAR(printer->matrix[5], (5360 - 768 * s) / 2 + 520, 1e-3);
    ASSERT_EQ(printer->frames.size(), 1u);
    ExpectRect(printer->frames[0], 0, 0, 1023, 767);
    EXPECT_TRUE(printer->clipCleared);
    EXPECT_TRUE(printer->transformCleared);
}

TEST_F(PrintPageTest, PagesFitTheSheetAlongTheirTighterSide)
{
    const struct {
        KOSSIZE sheet;
        float width, height;
        double scale, tx, ty;
    } cases[] = {
        // Flags 0: only the margins. A landscape page on a portrait sheet: the width ratio, centred
        // vertically; a portrait page on a landscape sheet: the height ratio, centred horizontally.
        {{1000, 2000}, 1024, 768, 900.0 / 1024, 50, (1800 - 768 * (900.0 / 1024)) / 2 + 100},
        {{2000, 1000}, 768, 1024, 900.0 / 1024, (1800 - 768 * (900.0 / 1024)) / 2 + 100, 50},
    };
    for (const auto& c : cases) {
        KDKPtr<RecordingPrinter> printer;
        printer.Attach(new RecordingPrinter(c.sheet));
        PrintPage(printer.Get(), NewPage(c.width, c.height).Get(), 0, nullptr, nullptr, 1);
        EXPECT_TRUE(printer->texts.empty());
        EXPECT_TRUE(printer->lines.empty());
        EXPECT_TRUE(printer->frames.empty());
        EXPECT_NEAR(printer->matrix[0], c.scale, 1e-6);
        EXPECT_NEAR(printer->matrix[2], c.tx, 1e-3);
        EXPECT_NEAR(printer->matrix[5], c.ty, 1e-3);
    }
    // A footer text sits at the bottom left; the number beside it sets the footer height too.
    KDKPtr<RecordingPrinter> printer;
    printer.Attach(new RecordingPrinter({1000, 2000}));
    PrintPage(printer.Get(), NewPage().Get(), KOM_PRINT_FOOTER | KOM_PRINT_PAGE_NUMBER, nullptr, u"Class 4", 3);
    ASSERT_EQ(printer->texts.size(), 2u);
    EXPECT_EQ(printer->texts[0].text, u"Class 4");
    ExpectRect(printer->texts[0].rect, 50, 1800, 950, 1900);
    EXPECT_EQ(printer->texts[0].alignment, 0xCu);
    EXPECT_EQ(printer->texts[1].text, u"3");
    ASSERT_EQ(printer->lines.size(), 1u);
    ExpectRect(printer->lines[0], 50, 1800, 950, 1800);
}

TEST_F(PrintPageTest, ThreeCallsInOneJobMakeAThreePagePdf)
{
    const std::string path =
        std::string(::testing::TempDir()) + "canvasedit_print_" + std::to_string(getpid()) + ".pdf";
    const std::u16string device = u"file:" + std::u16string(path.begin(), path.end());
    kpl::HDC dc = kpl::CreateDCW(nullptr, device.c_str(), nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    KGS_GRAPHICS_TARGET target{sizeof(KGS_GRAPHICS_TARGET), KGS_TARGET_PRINTER_DC | KGS_TARGET_DELETE_DC, nullptr, dc};
    KDKPtr<KGSGraphicsFactory> graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    KDKPtr<KGSGraphics> context;
    ASSERT_TRUE(graphics->CreateGraphics(&target, &context));
    KDKPtr<KGSPrinterGraphics> printer = KOMQuery<KGSPrinterGraphics>(context.Get(), IID_KGSPrinterGraphics);
    ASSERT_TRUE(printer.IsValid());

    KDKPtr<KOMDocumentObject> document = NewDocument(3);
    CurrentLayer(PageAt(document.Get(), 1).Get())->AddObject(NewRectangle(100, 100, 400, 300).Get());
    ASSERT_GT(printer->StartDocument(u"Lesson"), 0);
    for (uint32_t i = 0; i < 3; ++i)
        PrintPage(printer.Get(), PageAt(document.Get(), i).Get(), 0xB, u"Lesson", nullptr, static_cast<int32_t>(i + 1));
    ASSERT_GT(printer->EndDocument(), 0);

    std::ifstream in(path, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    int pages = 0;
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        pages += at + 11 < pdf.size() && pdf[at + 11] != 's';
    EXPECT_EQ(pages, 3);
    std::remove(path.c_str());
}

} // namespace
