// Printer DCs: documents become PDF files with one page per EndPage; the document calls refuse
// to run out of order, and a job without a reachable destination fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "kpl/gdiplus.h"
#include "kpl/print.h"

namespace {

std::string TempPath(const char* name)
{
    return std::string(::testing::TempDir()) + "kpl_print_" + std::to_string(::getpid()) + "_" + name + ".pdf";
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Page objects ("/Type /Page", not the "/Type /Pages" tree).
int PageCount(const std::string& pdf)
{
    int n = 0;
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        n += at + 11 < pdf.size() && pdf[at + 11] != 's';
    return n;
}

kpl::HDC FileDC(const std::string& path)
{
    const std::u16string device = u"file:" + std::u16string(path.begin(), path.end());
    return kpl::CreateDCW(nullptr, device.c_str(), nullptr, nullptr);
}

TEST(PrinterDC, EachEndedPageBecomesAPdfPage)
{
    const std::string path = TempPath("pages");
    kpl::HDC dc = FileDC(path);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(kpl::GetDeviceCaps(dc, kpl::HORZRES), 794);
    EXPECT_EQ(kpl::GetDeviceCaps(dc, kpl::VERTRES), 1123);
    auto g = kpl::gdiplus::Graphics::FromHDC(dc);
    ASSERT_NE(g, nullptr);
    const kpl::DOCINFOW info{sizeof(kpl::DOCINFOW), u"Lesson", nullptr, nullptr, 0};
    ASSERT_GT(kpl::StartDocW(dc, &info), 0);
    for (int page = 0; page < 3; ++page) {
        ASSERT_GT(kpl::StartPage(dc), 0);
        g->FillRectangle(0xFF0000FF, {10.0f * page, 10, 200, 100});
        ASSERT_GT(kpl::EndPage(dc), 0);
    }
    ASSERT_GT(kpl::EndDoc(dc), 0);
    const std::string pdf = Read(path);
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(PageCount(pdf), 3);
    EXPECT_NE(pdf.find("Lesson"), std::string::npos) << "the title is the document's";

    // The same DC prints a second document; an open page is ended by EndDoc.
    ASSERT_GT(kpl::StartDocW(dc, &info), 0);
    ASSERT_GT(kpl::StartPage(dc), 0);
    g->FillRectangle(0xFF00FF00, {0, 0, 50, 50});
    ASSERT_GT(kpl::EndDoc(dc), 0);
    EXPECT_EQ(PageCount(Read(path)), 1);
    g.reset();
    EXPECT_TRUE(kpl::DeleteDC(dc));
    std::remove(path.c_str());
}

TEST(PrinterDC, StrokesFillsAndTextStayVectorAndOnlyPicturesBecomeImages)
{
    auto images = [](const std::string& pdf) {
        int n = 0;
        for (size_t at = pdf.find("/Subtype /Image"); at != std::string::npos; at = pdf.find("/Subtype /Image", at + 1))
            ++n;
        return n;
    };
    using namespace kpl::gdiplus;
    const std::string path = TempPath("vector");
    kpl::HDC dc = FileDC(path);
    ASSERT_NE(dc, nullptr);
    auto g = Graphics::FromHDC(dc);
    ASSERT_NE(g, nullptr);
    const kpl::DOCINFOW info{sizeof(kpl::DOCINFOW), u"Ink", nullptr, nullptr, 0};
    auto drawPage = [&] {
        g->SetSmoothingMode(SmoothingModeAntiAlias);
        Pen pen;
        pen.width = 4;
        pen.startCap = LineCapTriangle; // shaped caps of a translucent stroke: a group, no image
        pen.endCap = LineCapRound;
        for (ARGB colour : {0xFF2050C0u, 0x80C02020u}) {
            pen.color = colour;
            GraphicsPath line;
            const PointF points[] = {{20, 20}, {300, 200}, {40, 260}, {260, 30}};
            line.AddLines(points, 4);
            g->DrawPath(pen, line);
        }
        g->FillEllipse(0x6000A000, {100, 100, 200, 120});
        g->DrawString(u"Fractions", -1, Font{u"Sans", 18, 0}, {20, 300, 300, 40}, StringFormat{}, 0xFF000000);
    };
    ASSERT_GT(kpl::StartDocW(dc, &info), 0);
    ASSERT_GT(kpl::StartPage(dc), 0);
    g->SetTransform(Matrix(1.5f, 0.2f, -0.2f, 1.5f, 30, 10));
    drawPage();
    // Clipped by a rectangle and an ellipse: still paths.
    GraphicsPath page, ellipse;
    page.AddRectangle({10, 10, 700, 1000});
    ellipse.AddEllipse({50, 50, 250, 200});
    g->SetClip(page, CombineModeReplace);
    g->SetClip(ellipse, CombineModeIntersect);
    drawPage();
    ASSERT_GT(kpl::EndPage(dc), 0);
    ASSERT_GT(kpl::EndDoc(dc), 0);
    std::string pdf = Read(path);
    EXPECT_EQ(PageCount(pdf), 1);
    EXPECT_EQ(images(pdf), 0);

    // A picture is an image; so is a stroke under a clip only a mask can hold (a union).
    ASSERT_GT(kpl::StartDocW(dc, &info), 0);
    ASSERT_GT(kpl::StartPage(dc), 0);
    g->ResetClip();
    Bitmap picture(8, 8);
    g->DrawImage(picture, {0, 0, 80, 80}, {0, 0, 8, 8});
    ASSERT_GT(kpl::EndDoc(dc), 0);
    EXPECT_GT(images(Read(path)), 0); // the picture and its alpha
    ASSERT_GT(kpl::StartDocW(dc, &info), 0);
    ASSERT_GT(kpl::StartPage(dc), 0);
    g->SetClip(ellipse, CombineModeReplace);
    GraphicsPath box;
    box.AddRectangle({0, 0, 40, 40});
    g->SetClip(box, CombineModeUnion);
    g->FillRectangle(0xFF000000, {0, 0, 300, 300});
    ASSERT_GT(kpl::EndDoc(dc), 0);
    EXPECT_GT(images(Read(path)), 0);
    g.reset();
    EXPECT_TRUE(kpl::DeleteDC(dc));
    std::remove(path.c_str());
}

TEST(PrinterDC, CallsOutOfOrderFailAndAbortWritesNothing)
{
    const std::string path = TempPath("order");
    std::remove(path.c_str());
    kpl::HDC dc = FileDC(path);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(kpl::StartPage(dc), kpl::SP_ERROR);
    EXPECT_EQ(kpl::EndPage(dc), kpl::SP_ERROR);
    EXPECT_EQ(kpl::EndDoc(dc), kpl::SP_ERROR);
    EXPECT_EQ(kpl::AbortDoc(dc), kpl::SP_ERROR);
    ASSERT_GT(kpl::StartDocW(dc, nullptr), 0);
    EXPECT_EQ(kpl::StartDocW(dc, nullptr), kpl::SP_ERROR);
    ASSERT_GT(kpl::StartPage(dc), 0);
    EXPECT_EQ(kpl::StartPage(dc), kpl::SP_ERROR);
    EXPECT_GT(kpl::AbortDoc(dc), 0);
    EXPECT_EQ(kpl::EndDoc(dc), kpl::SP_ERROR);
    EXPECT_TRUE(Read(path).empty());
    kpl::DeleteDC(dc);

    // Not a printer DC.
    EXPECT_EQ(kpl::StartDocW(nullptr, nullptr), kpl::SP_ERROR);
    kpl::HDC memory = kpl::CreateCompatibleDC(nullptr);
    EXPECT_EQ(kpl::StartDocW(memory, nullptr), kpl::SP_ERROR);
    kpl::DeleteDC(memory);
}

kpl::DEVMODEW Mode(kpl::DWORD fields, int16_t orientation, int16_t paper, int16_t length = 0, int16_t width = 0)
{
    kpl::DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = fields;
    mode.dmOrientation = orientation;
    mode.dmPaperSize = paper;
    mode.dmPaperLength = length;
    mode.dmPaperWidth = width;
    mode.dmCopies = 1;
    return mode;
}

// The device mode's paper and orientation make the pages: the DC's size and the PDF's MediaBox.
TEST(PrinterDC, PagesTakeThePaperAndOrientationOfTheDeviceMode)
{
    using namespace kpl;
    struct Case {
        const char* name;
        bool withMode;
        DEVMODEW mode;
        int width, height; // pixels
        const char* mediaBox;
    };
    const Case cases[] = {
        {"none", false, {}, 794, 1123, "/MediaBox [ 0 0 595.5 842.25 ]"},
        {"letter landscape", true, Mode(DM_PAPERSIZE | DM_ORIENTATION, DMORIENT_LANDSCAPE, DMPAPER_LETTER), 1056, 816,
         "/MediaBox [ 0 0 792 612 ]"},
        {"letter portrait", true, Mode(DM_PAPERSIZE | DM_ORIENTATION, DMORIENT_PORTRAIT, DMPAPER_LETTER), 816, 1056,
         "/MediaBox [ 0 0 612 792 ]"},
        {"A5, orientation not named", true, Mode(DM_PAPERSIZE, DMORIENT_LANDSCAPE, DMPAPER_A5), 559, 794, nullptr},
        {"length and width win", true,
         Mode(DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_ORIENTATION, DMORIENT_LANDSCAPE, DMPAPER_A4, 1270,
              2540),
         480, 960, "/MediaBox [ 0 0 360 720 ]"},
        {"fields beyond the record's size", true,
         [] {
             DEVMODEW m = Mode(DM_PAPERSIZE | DM_ORIENTATION, DMORIENT_LANDSCAPE, DMPAPER_LETTER);
             m.dmSize = offsetof(DEVMODEW, dmOrientation);
             return m;
         }(),
         794, 1123, nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = TempPath("paper");
        const std::u16string device = u"file:" + std::u16string(path.begin(), path.end());
        HDC dc = CreateDCW(nullptr, device.c_str(), nullptr, c.withMode ? &c.mode : nullptr);
        ASSERT_NE(dc, nullptr) << c.name;
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.width) << c.name;
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.height) << c.name;
        ASSERT_GT(StartDocW(dc, nullptr), 0);
        ASSERT_GT(StartPage(dc), 0);
        ASSERT_GT(EndDoc(dc), 0);
        if (c.mediaBox != nullptr) {
            EXPECT_NE(Read(path).find(c.mediaBox), std::string::npos) << c.name;
        }
        DeleteDC(dc);
        std::remove(path.c_str());
    }
}

TEST(PrinterDC, DeviceModesItCannotHonourMakeNoDC)
{
    using namespace kpl;
    const DEVMODEW unknownPaper = Mode(DM_PAPERSIZE, DMORIENT_PORTRAIT, 300);
    const DEVMODEW badOrientation = Mode(DM_ORIENTATION, 3, 0);
    DEVMODEW noCopies = Mode(DM_COPIES, DMORIENT_PORTRAIT, 0);
    noCopies.dmCopies = 0;
    for (const DEVMODEW* mode : {&unknownPaper, &badOrientation, const_cast<const DEVMODEW*>(&noCopies)})
        EXPECT_DEBUG_DEATH(EXPECT_EQ(CreateDCW(nullptr, u"file:/tmp/unused.pdf", nullptr, mode), nullptr), "CreateDCW");
    // A paper code of its own with its length and width is fine.
    const DEVMODEW custom = Mode(DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH, DMORIENT_PORTRAIT, 300, 1000, 500);
    HDC dc = CreateDCW(nullptr, u"file:/tmp/unused.pdf", nullptr, &custom);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 189);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 378);
    DeleteDC(dc);
}

TEST(PrinterDC, UnreachableDestinationsFailTheJob)
{
    // No scheduler and no such printer on the test machine; and a directory that does not exist.
    for (const char16_t* device : {u"kavra-no-such-printer", u"file:/nonexistent-dir/out.pdf"}) {
        kpl::HDC dc = kpl::CreateDCW(nullptr, device, nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        ASSERT_GT(kpl::StartDocW(dc, nullptr), 0);
        ASSERT_GT(kpl::StartPage(dc), 0);
        ASSERT_GT(kpl::EndPage(dc), 0);
        EXPECT_EQ(kpl::EndDoc(dc), kpl::SP_ERROR);
        kpl::DeleteDC(dc);
    }
    EXPECT_EQ(kpl::CreateDCW(nullptr, u"", nullptr, nullptr), nullptr);
}

} // namespace
