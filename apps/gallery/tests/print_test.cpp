// Printing and saving the selected pages: the sheet layout of one page on a recording printer
// context, a print job of two backgrounds, and a notebook written of them.
#include "GalleryTest.h"
#include "KOSRefCounted.h"
#include "KSAGalleryIds.h"
#include "KSAGalleryItem.h"
#include "KSAGalleryManager.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"

namespace {

// Records sheets, texts, lines and frames (with the transform they were drawn under); a text
// measures 8 units a character by 20 high.
class RecordingPrinter final : public KOSRefCounted<KGSPrinterGraphics> {
public:
    struct Text {
        std::u16string text;
        KOSRECT rect;
        uint32_t alignment;
    };
    struct Frame {
        KOSRECT rect;
        double scaleX, scaleY, x, y; // of the transform it was drawn under
    };
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KGSPrinterGraphics, IID_KGSGraphics, IID_KOSInterface);
    }
    KOSSIZE GetPageSize() override { return {1000, 2000}; }
    int32_t StartDocument(const char16_t* name) override
    {
        document = name;
        return 1;
    }
    int32_t EndDocument() override { return ++ended; }
    int32_t StartPage() override { return ++pages; }
    int32_t EndPage() override { return ++pagesEnded; }
    void DrawText(const char16_t* text, float x1, float y1, float x2, float y2, const char16_t*, float, uint32_t,
                  uint32_t, uint32_t alignment, uint32_t) override
    {
        texts.push_back({text, {x1, y1, x2, y2}, alignment});
    }
    KOSSIZE MeasureText(const char16_t* text, const char16_t*, float, uint32_t, uint32_t, uint32_t) override
    {
        return {8.0f * std::u16string(text).size(), 20};
    }
    void DrawLines(const KOS_POINTF* points, uint32_t count, uint32_t, float, uint32_t, uint32_t, uint32_t,
                   uint32_t) override
    {
        if (count == 2) lines.push_back({points[0].x, points[0].y, points[1].x, points[1].y});
    }
    void DrawRectangle(float x1, float y1, float x2, float y2, uint32_t, float, uint32_t, uint32_t, bool) override
    {
        Frame frame{{x1, y1, x2, y2}, 1, 1, 0, 0};
        if (transform.IsValid())
            frame = {{x1, y1, x2, y2}, transform->GetScaleX(), transform->GetScaleY(), transform->GetTranslateX(),
                     transform->GetTranslateY()};
        frames.push_back(frame);
    }
    void SetTransform(KOSTransform* t) override { transform = t; }
    bool GetTransform(KOSTransform** out) override
    {
        *out = nullptr;
        return false;
    }
    void SetClip(KOSShape*, uint32_t) override {}
    // The rest draws nothing.
    void DrawImage(KGSImage*, float, float, float, float, float, float, float, float) override {}
    void DrawImagePart(KGSImage*, float, float, float, float, float, float) override {}
    void DrawImageStretched(KGSImage*, float, float, float, float) override {}
    void DrawImageAt(KGSImage*, float, float) override {}
    bool GetImage(KGSImage** out) override
    {
        *out = nullptr;
        return false;
    }
    void DrawRichText(const char16_t*, float, float, float, float) override {}
    KOSSIZE MeasureRichText(const char16_t*) override { return {0, 0}; }
    float GetRichTextHeight(const char16_t*, float) override { return 0; }
    void DrawPath(KOSShape*, uint32_t, float, uint32_t, uint32_t, bool) override {}
    void DrawEllipse(float, float, float, float, uint32_t, float, uint32_t, uint32_t, bool) override {}
    void DrawPolygon(const KOS_POINTF*, uint32_t, uint32_t, float, uint32_t, uint32_t, bool) override {}
    void FillPath(KOSShape*, uint32_t) override {}
    void FillRectangle(float, float, float, float, uint32_t) override {}
    void FillEllipse(float, float, float, float, uint32_t) override {}
    void FillPolygon(const KOS_POINTF*, uint32_t, uint32_t) override {}
    void SetSmoothing(bool) override {}
    bool IsSmoothing() override { return false; }
    void SetClipPath(KOSShape*, float, uint32_t) override {}
    bool Reserved1(uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
    bool Reserved2(uint32_t, uint32_t) override { return false; }
    void SetOpacity(uint8_t) override {}
    uint8_t GetOpacity() override { return 255; }
    void Save() override {}
    void Restore() override {}
    void DrawImageDirect(KGSImage*, float, float, float, float, float, float, float, float) override {}
    bool GetSize(float*) override { return false; }

    std::u16string document;
    int pages = 0, pagesEnded = 0, ended = 0;
    std::vector<Text> texts;
    std::vector<KOSRECT> lines;
    std::vector<Frame> frames;
    KDKPtr<KOSTransform> transform;
};

// A background item of an 800 x 600 page with the cat picture behind it in `mode`.
KDKPtr<KSAGalleryItem> AddBackground(KSAGalleryManager& manager, const char16_t* name, uint32_t mode)
{
    KDKPtr<KSAGalleryItem> item;
    const KDKPtr<KOMObjectFactory> objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    KDKPtr<KOMPageObject> page;
    KDKPtr<KOMObject> picture;
    if (!objects.IsValid() || !objects->CreatePage(800, 600, 0xFFFFFFFF, nullptr, &page) ||
        !LoadContentFile(U16(GalleryFixture(mode == KOM_BACKGROUND_TILE ? "dog.png" : "cat.png")), 0, &picture))
        return item;
    page->SetBackground(picture.Get(), mode);
    KDKPtr<KOSString> text;
    KDKObjectFactory->CreateString(name, &text);
    page->SetMetaData(u"NAME", text.Get(), 7);
    if (KSAGalleryItem::CreateFromObject(&manager, &item, page.Get(), 0, u"\\Gallery", manager.DataFolder()))
        manager.AddItem(item.Get(), true);
    return item;
}

} // namespace

TEST_F(GalleryTest, APrintedPageFillsTheSheetInsideMarginsAboveItsNumber)
{
    const KDKPtr<KOMObjectFactory> objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    ASSERT_TRUE(objects.IsValid());
    KDKPtr<KOMPageObject> page;
    ASSERT_TRUE(objects->CreatePage(800, 600, 0xFFFFFFFF, nullptr, &page));
    RecordingPrinter printer;
    PrintPage(page.Get(), &printer, 12);
    EXPECT_EQ(printer.pages, 1);
    EXPECT_EQ(printer.pagesEnded, 1);
    // Margins of 5 %: 50 across, 100 down; the number at the bottom right of that area.
    ASSERT_EQ(printer.texts.size(), 1u);
    EXPECT_EQ(printer.texts[0].text, u"12");
    EXPECT_EQ(printer.texts[0].alignment, uint32_t{KGS_ALIGN_TOP | KGS_ALIGN_RIGHT});
    const KOSRECT number = printer.texts[0].rect;
    EXPECT_FLOAT_EQ(number.left, 50);
    EXPECT_FLOAT_EQ(number.right, 950);
    EXPECT_FLOAT_EQ(number.top, 1880);
    EXPECT_FLOAT_EQ(number.bottom, 1900);
    ASSERT_EQ(printer.lines.size(), 1u);
    EXPECT_FLOAT_EQ(printer.lines[0].left, 50);
    EXPECT_FLOAT_EQ(printer.lines[0].right, 950);
    EXPECT_FLOAT_EQ(printer.lines[0].top, 1880);
    // The page scaled to the 900 wide area (s = 1.125) and centred in the 1760 high space left.
    ASSERT_EQ(printer.frames.size(), 1u);
    const RecordingPrinter::Frame& frame = printer.frames[0];
    EXPECT_NEAR(frame.scaleX, 1.125, 1e-6);
    EXPECT_NEAR(frame.scaleY, 1.125, 1e-6);
    EXPECT_NEAR(frame.x, 50, 1e-3);
    EXPECT_NEAR(frame.y, 100 + (1760 - 600 * 1.125) / 2, 1e-3);
    EXPECT_FALSE(printer.transform.IsValid()) << "the transform is reset for the next sheet";
}

TEST_F(ManagerTest, SelectedBackgroundsArePrintedOneASheetAndSavedAsOneNotebook)
{
    Make();
    manager->SelectFolder(u"\\Gallery");
    KDKPtr<KSAGalleryItem> sky = AddBackground(*manager, u"Sky", KOM_BACKGROUND_PLACE);
    KDKPtr<KSAGalleryItem> sea = AddBackground(*manager, u"Sea", KOM_BACKGROUND_TILE);
    ASSERT_TRUE(sky.IsValid() && sea.IsValid());
    KDKPtr<RecordingPrinter> printer;
    printer.Attach(new RecordingPrinter);
    views.printer = printer.Get();
    views.selection = {sky, sea};
    manager->PrintCommand();
    EXPECT_EQ(views.printPages, 2u);
    EXPECT_EQ(printer->document, u"Markups");
    EXPECT_EQ(printer->pages, 2);
    EXPECT_EQ(printer->ended, 1);
    ASSERT_EQ(printer->texts.size(), 2u);
    EXPECT_EQ(printer->texts[0].text, u"1");
    EXPECT_EQ(printer->texts[1].text, u"2");

    const std::string file = install + "/two pages.ink";
    std::filesystem::remove(file);
    views.notebookFile = U16(file);
    manager->SaveAsNotebookCommand();
    KDKPtr<KOMObject> saved;
    ASSERT_EQ(LoadDocumentFile(U16(file), &saved), 0u);
    KDKPtr<KOMGroupObject> document;
    ASSERT_TRUE(saved->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&document)));
    ASSERT_EQ(document->GetChildCount(), 2u);
    std::vector<uint32_t> modes;
    for (uint32_t i = 0; i < 2; ++i) {
        KDKPtr<KOMObject> child;
        KDKPtr<KOMPageObject> page;
        ASSERT_TRUE(document->GetChild(i, &child));
        ASSERT_TRUE(child->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page)));
        modes.push_back(page->GetBackgroundMode());
    }
    EXPECT_EQ(modes, (std::vector<uint32_t>{KOM_BACKGROUND_PLACE, KOM_BACKGROUND_TILE}));

    // A picture among them: neither prints nor saves.
    std::filesystem::remove(file);
    views.printPages = 0;
    views.selection = {sky, AddPicture(*manager, u"Tom", u"\\Gallery")};
    manager->PrintCommand();
    manager->SaveAsNotebookCommand();
    EXPECT_EQ(views.printPages, 0u);
    EXPECT_FALSE(std::filesystem::exists(file));
}
