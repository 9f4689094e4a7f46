// The PDF serializer: the page rotation read from a file, and export of notebook pages.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CaptureTestSupport.h"
#include "KOMPDFDocumentSerializerImpl.h"
#include "KOMPdfDocument.h"
#include "kos/KOSEvent.h"

namespace {

int32_t RotationOf(const std::string& text)
{
    return KOMPDFDocumentSerializerImpl::GetRotationOfBytes(reinterpret_cast<const uint8_t*>(text.data()),
                                                            text.size());
}

TEST(PdfFileRotation, FirstTopLevelBoxAndRotation)
{
    const struct {
        const char* text;
        int32_t rotation;
    } cases[] = {
        {"<< /Type /Page /MediaBox [0 0 792 612] >>", 90},
        {"<< /Type /Page /MediaBox [0 0 792 612] /Rotate 90 >>", 0},
        {"<< /MediaBox [0 0 612 792] /Rotate 270 >>", 90},
        {"<< /MediaBox [0 0 792 612] /CropBox [0 0 612 792] >>", 0},
        {"<< /MediaBox [0 0 612 792] /Rotate -90 >>", 90},  // -90 is 270
        {"<< /MediaBox [0 0 612 792] >>", 0},
        // Keys in a nested dictionary are not seen; the scan goes on to the next dictionary.
        {"<< /Resources << /MediaBox [0 0 792 612] /Rotate 90 >> >>\n<< /MediaBox [0 0 612 792] /Rotate 90 >>", 90},
        {"<< /Type /Catalog >> << /MediaBox [0 0 792 612] >>", 90},
        {"no dictionary at all", 0},
        {"", 0},
        {"<< /Rotate 90\n>>", 90},
        {">> >> << /MediaBox [0 0 792 612] >>", 0},  // a stray end leaves nothing at the top level
    };
    for (const auto& c : cases) EXPECT_EQ(RotationOf(c.text), c.rotation) << c.text;
}

TEST(PdfFileRotation, ReadsTheFileInChunks)
{
    const std::string folder = ::testing::TempDir();
    const std::string path = folder + "/rotation-chunks.pdf";
    // The box lies across the first chunk's end.
    std::ofstream(path) << "%PDF-1.4\n" << std::string(2040, ' ') << "<< /MediaBox [0 0 792 612] >>";
    const std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(KOMPDFDocumentSerializerImpl::GetFileRotation(wide.c_str()), 90);
    std::filesystem::remove(path);
    EXPECT_EQ(KOMPDFDocumentSerializerImpl::GetFileRotation(wide.c_str()), 0);
}

// Collects the percentages and states of the progress events of an export.
class ProgressRecorder final : public KOSEventListener {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool IsLocked() override { return false; }
    void OnEvent(KOSEvent* event) override
    {
        // The core's event header (size, code, context, accessor), then percent, state, total, current.
        const auto* data = reinterpret_cast<const uint32_t*>(event->GetData());
        percents.push_back(data[(8 + 2 * sizeof(void*)) / 4]);
        states.push_back(data[(8 + 2 * sizeof(void*)) / 4 + 1]);
    }
    std::vector<uint32_t> percents, states;
};

class PdfExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = ::testing::TempDir() + "pdf-export.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        serializer.Attach(new KOMPDFDocumentSerializerImpl(CaptureCoreEnvironment::objects.Get(),
                                                           KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_OBJECT_MODEL)));
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A page of w x h filled with `colour` (0xAARRGGBB); with `stroke` a red ink stroke of width
    // 6 across its middle.
    KDKPtr<KOMPageObject> Page(float w, float h, bool stroke = false, uint32_t colour = 0xFFFFFFFF)
    {
        KDKPtr<KOMPageObject> page;
        EXPECT_TRUE(CaptureCoreEnvironment::objects->CreatePage(w, h, colour, nullptr, &page));
        KDKPtr<KOSList> objects;
        EXPECT_TRUE(KDKObjectFactory->CreateList(&objects));
        if (stroke) {
            const KOS_POINTF points[3] = {{w * 0.1f, h / 2}, {w / 2, h / 2}, {w * 0.9f, h / 2}};
            KDKPtr<KOMObject> line;
            EXPECT_TRUE(CaptureCoreEnvironment::objects->CreateStroke(points, 3, 6, 0xFFFF0000, 0xFF, 0, nullptr, &line));
            objects->AddTail(line.Get());
        }
        KDKPtr<KOMLayerObject> layer;
        EXPECT_TRUE(CaptureCoreEnvironment::objects->CreateLayer(objects.Get(), &layer));
        page->AddLayer(layer.Get());
        return page;
    }
    KDKPtr<KOSList> List(std::initializer_list<KOSInterface*> items)
    {
        KDKPtr<KOSList> list;
        EXPECT_TRUE(KDKObjectFactory->CreateList(&list));
        for (KOSInterface* item : items) list->AddTail(item);
        return list;
    }
    uint32_t Save(KOSList* objects, uint32_t w, uint32_t h, KOSEventListener* progress = nullptr)
    {
        return serializer->Save(objects, Path().c_str(), w, h, nullptr, progress, 0);
    }
    std::u16string Path() const
    {
        const std::string path = file();
        return std::u16string(path.begin(), path.end());
    }
    std::string file() const { return folder + "/out.pdf"; }

    // The pages of the written file at 72 dpi: sizes in points, and the pictures.
    struct Rendered {
        uint32_t width, height;
        std::vector<uint8_t> bmp;
        uint32_t Pixel(uint32_t x, uint32_t y) const  // bottom-up 32-bit rows
        {
            const size_t at = 54 + (size_t{height - 1 - y} * width + x) * 4;
            return bmp[at] | (bmp[at + 1] << 8) | (uint32_t{bmp[at + 2]} << 16);
        }
    };
    std::vector<Rendered> Render()
    {
        std::vector<Rendered> pages;
        KOMRenderPdfPages(file(), 72.0, 0, [&](const KOMCapturePage& page) {
            std::vector<uint8_t> bmp = page.Bmp();
            const uint32_t w = bmp[18] | (bmp[19] << 8) | (bmp[20] << 16);
            const uint32_t h = bmp[22] | (bmp[23] << 8) | (bmp[24] << 16);
            pages.push_back({w, h, std::move(bmp)});
            return true;
        });
        return pages;
    }

    // "W x H" of every picture of the written file, in file order.
    std::vector<std::string> PictureSizes()
    {
        std::ifstream in(file(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> sizes;
        for (size_t at = bytes.find("/Subtype /Image"); at != std::string::npos;
             at = bytes.find("/Subtype /Image", at + 1)) {
            const size_t end = bytes.find(">>", at);
            const std::string dictionary = bytes.substr(at, end - at);
            auto number = [&](const char* key) {
                const size_t k = dictionary.find(key);
                return k == std::string::npos ? std::string("?") : std::to_string(atoi(dictionary.c_str() + k + strlen(key)));
            };
            sizes.push_back(number("/Width ") + " x " + number("/Height "));
        }
        return sizes;
    }

    std::string folder;
    KDKPtr<KOMPDFDocumentSerializerImpl> serializer;
};

TEST_F(PdfExport, PageSizeAndScale)
{
    auto page = Page(1024, 768);
    // Width and height 0: the page's own size, scale 1.
    ASSERT_EQ(Save(List({page.Get()}).Get(), 0, 0), 0u);
    EXPECT_EQ(PictureSizes(), (std::vector<std::string>{"1024 x 768"}));
    ASSERT_EQ(Render().size(), 1u);

    // 512 x 512: the page fits with its aspect kept, scale 0.5.
    ASSERT_EQ(Save(List({page.Get()}).Get(), 512, 512), 0u);
    EXPECT_EQ(PictureSizes(), (std::vector<std::string>{"512 x 384"}));
}

TEST_F(PdfExport, DocumentPagesThenLoosePagesWithProgress)
{
    auto a = Page(300, 200), b = Page(200, 300), loose = Page(100, 120);
    KDKPtr<KOSList> pages = List({a.Get(), b.Get()});
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(CaptureCoreEnvironment::objects->CreateDocument(pages.Get(), &document));
    ProgressRecorder progress;
    ASSERT_EQ(Save(List({document.Get(), loose.Get()}).Get(), 0, 0, &progress), 0u);
    EXPECT_EQ(PictureSizes(), (std::vector<std::string>{"300 x 200", "200 x 300", "100 x 120"}));
    const std::vector<Rendered> rendered = Render();
    ASSERT_EQ(rendered.size(), 3u);
    EXPECT_GT(rendered[0].width, rendered[0].height);
    EXPECT_LT(rendered[1].width, rendered[1].height);
    EXPECT_EQ(progress.percents, (std::vector<uint32_t>{0, 33, 66}));
    EXPECT_EQ(progress.states, (std::vector<uint32_t>{2, 2, 2}));
}

TEST_F(PdfExport, StrokeAppearsWhereItWasDrawn)
{
    // A page as large as a landscape Letter page within its margins: drawn at scale 1 from (18, 18).
    auto page = Page(756, 576, true);
    ASSERT_EQ(Save(List({page.Get()}).Get(), 0, 0), 0u);
    const std::vector<Rendered> pages = Render();
    ASSERT_EQ(pages.size(), 1u);
    const uint32_t onLine = pages[0].Pixel(18 + 378, 18 + 288), above = pages[0].Pixel(18 + 378, 18 + 200);
    EXPECT_GT((onLine >> 16) & 0xFF, 200u);
    EXPECT_LT((onLine >> 8) & 0xFF, 80u);
    EXPECT_EQ(above & 0xFFFFFF, 0xFFFFFFu);
    // The file is well formed for other readers too.
    EXPECT_EQ(std::system(("qpdf --check " + file() + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(std::system(("pdfinfo " + file() + " >/dev/null 2>&1").c_str()), 0);
}

TEST_F(PdfExport, TransparentPagesAreOnWhite)
{
    // Page colours with alpha, and what they give on white.
    const struct {
        uint32_t colour, expected;
    } cases[] = {
        {0x00000000u, 0xFFFFFFu},
        {0x00FF0000u, 0xFFFFFFu},
        {0x80FF0000u, 0xFF7F7Fu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        auto page = Page(756, 576, false, c.colour);
        ASSERT_EQ(Save(List({page.Get()}).Get(), 0, 0), 0u);
        const std::vector<Rendered> pages = Render();
        ASSERT_EQ(pages.size(), 1u);
        const uint32_t middle = pages[0].Pixel(18 + 378, 18 + 288);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int((middle >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 3) << std::hex << middle;
    }
}

TEST_F(PdfExport, ZeroSizedPageBecomesAnEmptyPage)
{
    auto empty = Page(0, 768), page = Page(64, 48);
    ASSERT_EQ(Save(List({empty.Get(), page.Get()}).Get(), 0, 0), 0u);
    EXPECT_EQ(Render().size(), 2u);
    EXPECT_EQ(PictureSizes(), (std::vector<std::string>{"64 x 48"}));
}

TEST_F(PdfExport, FailuresLeaveNoFile)
{
    auto page = Page(1024, 768);
    // A folder that cannot hold the file (its parent is a file).
    std::ofstream(folder + "/plain") << "x";
    const std::u16string inside = std::u16string(folder.begin(), folder.end()) + u"/plain/out.pdf";
    EXPECT_EQ(serializer->Save(List({page.Get()}).Get(), inside.c_str(), 0, 0, nullptr, nullptr, 0), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder + "/plain/out.pdf"));

    // A page whose picture cannot be made fails the save and leaves no partial file.
    EXPECT_EQ(Save(List({page.Get()}).Get(), 1u << 20, 1u << 20), 1u);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
