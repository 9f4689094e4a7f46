// Files the PDF writer makes, read by independent readers: qpdf's structure check, poppler's
// page list, image list and rendering, and python's zlib on every stream.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PdfTestSupport.h"
#include "ShellCommand.h"

namespace {

// A picture in four quarters (red, green / blue, yellow from the top left) with a grey square
// in the middle, so that a rendering shows its orientation and its centre.
KDKPtr<KGSBitmapImage> Quarters(uint32_t w, uint32_t h)
{
    return Picture(w, h, [w, h](uint32_t x, uint32_t y) {
        if (x * 10 > w * 4 && x * 10 < w * 6 && y * 10 > h * 4 && y * 10 < h * 6) return 0xFF808080u;
        if (y < h / 2) return x < w / 2 ? 0xFFFF0000u : 0xFF00FF00u;
        return x < w / 2 ? 0xFF0000FFu : 0xFFFFFF00u;
    });
}

struct Rgb {
    int r, g, b;
};

// A binary PPM (P6) as pdftoppm writes it.
struct Rendering {
    int width = 0, height = 0;
    std::string pixels;
    Rgb At(int x, int y) const
    {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {static_cast<uint8_t>(pixels[i]), static_cast<uint8_t>(pixels[i + 1]), static_cast<uint8_t>(pixels[i + 2])};
    }
};

Rendering ReadPpm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Rendering r;
    in >> magic >> r.width >> r.height >> maxValue;
    in.get();
    r.pixels.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(r.pixels.size(), static_cast<size_t>(r.width) * r.height * 3);
    return r;
}

void ExpectColour(const Rendering& r, int x, int y, Rgb want, const std::string& where)
{
    ASSERT_TRUE(x >= 0 && y >= 0 && x < r.width && y < r.height) << where;
    const Rgb got = r.At(x, y);
    EXPECT_TRUE(std::abs(got.r - want.r) < 24 && std::abs(got.g - want.g) < 24 && std::abs(got.b - want.b) < 24)
        << where << " at " << x << ", " << y << ": " << got.r << " " << got.g << " " << got.b;
}

// A box placed on a page, in points from the bottom left.
struct Box {
    int width, height, x, y;
};

// Checks the rendered quarters and centre of a Quarters picture placed in `box` on a page of
// `pageHeight` points rendered at 72 dpi (one pixel a point, rows from the top).
void ExpectQuarters(const Rendering& r, const Box& box, int pageHeight, const std::string& where)
{
    auto at = [&](double fx, double fy, Rgb want, const char* what) {
        const int x = box.x + static_cast<int>(box.width * fx);
        const int y = pageHeight - (box.y + static_cast<int>(box.height * (1.0 - fy)));
        ExpectColour(r, x, y, want, where + " " + what);
    };
    at(0.5, 0.5, {128, 128, 128}, "centre");
    at(0.15, 0.15, {255, 0, 0}, "top left");
    at(0.85, 0.15, {0, 255, 0}, "top right");
    at(0.15, 0.85, {0, 0, 255}, "bottom left");
    at(0.85, 0.85, {255, 255, 0}, "bottom right");
}

// The value of a "Name: value" line of pdfinfo's report; empty when there is none.
std::string InfoField(const std::string& info, const std::string& name)
{
    std::istringstream lines(info);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(name + ":", 0) != 0) continue;
        const size_t value = line.find_first_not_of(' ', name.size() + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return {};
}

// pdfimages' list: "page WxH colour components bits" for every image.
std::vector<std::string> ListedImages(const std::string& path)
{
    std::istringstream images(RunCommand("pdfimages -list '" + path + "'"));
    std::string line;
    std::vector<std::string> listed;
    while (std::getline(images, line)) {
        std::istringstream fields(line);
        std::string page, num, type, width, height, colour, comp, bpc;
        if (fields >> page >> num >> type >> width >> height >> colour >> comp >> bpc && type == "image")
            listed.push_back(page + " " + width + "x" + height + " " + colour + " " + comp + " " + bpc);
    }
    return listed;
}

class PdfReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = ::testing::TempDir() + "pdf-readers.XXXXXX";
        ASSERT_NE(mkdtemp(m_folder.data()), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string Save(KOMPdfDocument* document, const std::string& name)
    {
        bool ok = false;
        const std::string bytes = WritePdf(document, &ok);
        EXPECT_TRUE(ok);
        const std::string path = m_folder + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // qpdf's check, and python's zlib on every stream: each inflates, and each is exactly its
    // /Length long (the bytes after it are the end-of-line and "endstream").
    void ExpectSoundStructure(const std::string& path)
    {
        EXPECT_EQ(RunCommandStatus("qpdf --check '" + path + "' 2>&1"), 0) << RunCommand("qpdf --check '" + path + "' 2>&1");
        const std::string script =
            "import re, sys, zlib\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "count = 0\n"
            "for m in re.finditer(rb'/Length (\\d+)\\r\\n/Filter /FlateDecode\\r\\n>>\\r\\nstream\\r\\n', data):\n"
            "    n = int(m.group(1)); body = data[m.end():m.end() + n]\n"
            "    assert data[m.end() + n:m.end() + n + 11] == b'\\r\\nendstream', 'length'\n"
            "    zlib.decompress(body); count += 1\n"
            "print(count)\n";
        const std::string scriptPath = m_folder + "/streams.py";
        std::ofstream(scriptPath) << script;
        const std::string out = RunCommand("python3 '" + scriptPath + "' '" + path + "' 2>&1");
        EXPECT_EQ(out, std::to_string(m_expectedStreams) + "\n");
    }

    Rendering Render(const std::string& path, int page)
    {
        const std::string prefix = m_folder + "/page" + std::to_string(page);
        EXPECT_EQ(RunCommandStatus("pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                   " -singlefile '" + path + "' '" + prefix + "' 2>&1"),
                  0);
        return ReadPpm(prefix + ".ppm");
    }

    std::string m_folder;
    int m_expectedStreams = 0;
};

TEST_F(PdfReaders, ThreePagesOfDifferentPictures)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    struct Sheet {
        float width, height;
        uint32_t w, h;
        Box box;
        int pageHeight;
    };
    const Sheet sheets[] = {
        {1024, 768, 1024, 768, {756, 567, 18, 22}, 612},
        {768, 1024, 600, 960, {472, 756, 70, 18}, 792},
        {600, 600, 300, 300, {576, 576, 108, 18}, 612},
    };
    for (const Sheet& s : sheets) AddPdfPage(document.Get(), s.width, s.height)->DrawImageAt(Quarters(s.w, s.h).Get(), 0, 0);
    const std::string path = Save(document.Get(), "three.pdf");

    m_expectedStreams = 6;
    ExpectSoundStructure(path);
    const std::string info = RunCommand("pdfinfo '" + path + "'");
    EXPECT_EQ(InfoField(info, "Pages"), "3");
    EXPECT_EQ(InfoField(info, "PDF version"), "1.2");
    const std::string sizes = RunCommand("pdfinfo -f 1 -l 3 '" + path + "'");
    EXPECT_EQ(InfoField(sizes, "Page    1 size"), "792 x 612 pts (letter)");
    EXPECT_EQ(InfoField(sizes, "Page    2 size"), "612 x 792 pts (letter)");
    EXPECT_EQ(InfoField(sizes, "Page    3 size"), "792 x 612 pts (letter)");

    EXPECT_EQ(ListedImages(path), (std::vector<std::string>{"1 1024x768 rgb 3 8", "2 600x960 rgb 3 8", "3 300x300 rgb 3 8"}));

    for (int p = 0; p < 3; ++p) {
        const Rendering r = Render(path, p + 1);
        EXPECT_EQ(r.height, sheets[p].pageHeight);
        ExpectQuarters(r, sheets[p].box, sheets[p].pageHeight, "page " + std::to_string(p + 1));
    }
}

TEST_F(PdfReaders, OnePageOfTwoPicturesAndADarkRedLine)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    KDKPtr<KOMPdfPageObject> page = AddPdfPage(document.Get(), 1024, 768);
    page->DrawImageAt(Plain(1024, 768, 0xFFFFFFFF).Get(), 0, 0);
    page->DrawImageAt(Quarters(100, 700).Get(), 0, 0);
    const KOS_POINTF line[] = {{30, 300}, {300, 300}};
    // Dark red: a reader clamps byte-valued operands to full red.
    page->DrawLines(line, 2, 0xFF800000, 6, KGS_DASH_SOLID, KGS_CAP_FLAT, KGS_CAP_FLAT, KGS_JOIN_MITER);
    page.Release();
    const std::string path = Save(document.Get(), "two.pdf");

    m_expectedStreams = 3;
    ExpectSoundStructure(path);
    const std::string info = RunCommand("pdfinfo '" + path + "'");
    EXPECT_EQ(InfoField(info, "Pages"), "1");
    EXPECT_EQ(InfoField(info, "Page size"), "792 x 612 pts (letter)");
    EXPECT_EQ(ListedImages(path), (std::vector<std::string>{"1 1024x768 rgb 3 8", "1 100x700 rgb 3 8"}));

    const Rendering r = Render(path, 1);
    ExpectQuarters(r, {82, 576, 355, 18}, 612, "second picture");
    ExpectColour(r, 600, 100, {255, 255, 255}, "first picture");
    for (int x = 40; x <= 290; x += 25) ExpectColour(r, x, 612 - 300, {128, 0, 0}, "line");
    ExpectColour(r, 150, 612 - 310, {255, 255, 255}, "beside the line");
}

}  // namespace
