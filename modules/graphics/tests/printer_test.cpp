// Printer contexts: a printout through the context's document calls becomes a PDF of its pages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "KGSGraphicsFactoryImpl.h"
#include "PaintkitTestCore.h"
#include "context/KGSGraphicsImpl.h"
#include "kpl/clipboard.h"
#include "kpl/print.h"

namespace {

int PageCount(const std::string& pdf)
{
    int n = 0;
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        n += at + 11 < pdf.size() && pdf[at + 11] != 's';
    return n;
}

TEST(PrinterGraphics, PrintoutBecomesAPdfOfItsPages)
{
    const std::string path =
        std::string(::testing::TempDir()) + "paintkit_printout_" + std::to_string(::getpid()) + ".pdf";
    const std::u16string device = u"file:" + std::u16string(path.begin(), path.end());
    KGSGraphicsImpl* made = KGSGraphicsImpl::CreatePrinter(device.c_str());
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->IsValidContext());
    KDKPtr<KGSPrinterGraphics> g;
    g.Attach(made);
    KDKPtr<KGSPrinterGraphics> printer;
    EXPECT_TRUE(g->QueryInterface(&IID_KGSPrinterGraphics, reinterpret_cast<void**>(&printer)));
    float size[2];
    EXPECT_FALSE(g->GetSize(size));
    const KOSSIZE page = g->GetPageSize();
    EXPECT_EQ(page.width, 794);
    EXPECT_EQ(page.height, 1123);

    EXPECT_LE(g->StartPage(), 0) << "no page outside a document";
    ASSERT_GT(g->StartDocument(u"Worksheet"), 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_GT(g->StartPage(), 0);
        g->FillRectangle(20, 20, 300, 200, 0xFF2040C0u);
        g->DrawEllipse(50, 50, 400, 300, 0xFF000000u, 3, KGS_DASH_SOLID, KGS_JOIN_ROUND, false);
        ASSERT_GT(g->EndPage(), 0);
    }
    ASSERT_GT(g->EndDocument(), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(PageCount(pdf), 2);
    std::remove(path.c_str());
}

// A job on Letter paper turned to landscape: the context's page and the PDF's pages have that size.
TEST(PrinterGraphics, PagesHaveThePaperOfTheDeviceMode)
{
    const std::string path =
        std::string(::testing::TempDir()) + "paintkit_letter_" + std::to_string(::getpid()) + ".pdf";
    const std::u16string device = u"file:" + std::u16string(path.begin(), path.end());
    kpl::DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = kpl::DM_PAPERSIZE | kpl::DM_ORIENTATION;
    mode.dmPaperSize = kpl::DMPAPER_LETTER;
    mode.dmOrientation = kpl::DMORIENT_LANDSCAPE;
    KDKPtr<KGSPrinterGraphics> g;
    g.Attach(KGSGraphicsImpl::CreatePrinter(device.c_str(), &mode));
    ASSERT_TRUE(g.IsValid());
    const KOSSIZE page = g->GetPageSize();
    EXPECT_EQ(page.width, 1056);
    EXPECT_EQ(page.height, 816);
    ASSERT_GT(g->StartDocument(u"Letter"), 0);
    ASSERT_GT(g->StartPage(), 0);
    g->FillRectangle(0, 0, 1056, 816, 0xFF2040C0u);
    ASSERT_GT(g->EndPage(), 0);
    ASSERT_GT(g->EndDocument(), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 792 612 ]"), std::string::npos);
    std::remove(path.c_str());
}

// The manager owns the blocks it is given: a replaced block is freed, one handed back stays, a
// block that cannot be locked changes nothing, and the last ones go with the manager.
TEST(PrinterGraphics, PrinterSettingsReplacedAreFreed)
{
    KDKPtr<KGSGraphicsFactoryImpl> factory;
    factory.Attach(new KGSGraphicsFactoryImpl());
    kpl::HGLOBAL first = kpl::GlobalAlloc(kpl::GHND, sizeof(kpl::DEVMODEW));
    kpl::HGLOBAL second = kpl::GlobalAlloc(kpl::GHND, sizeof(kpl::DEVMODEW));
    kpl::HGLOBAL names = kpl::GlobalAlloc(kpl::GHND, 16);
    ASSERT_TRUE(first != nullptr && second != nullptr && names != nullptr);
    KGS_PRINTER_SETTINGS set{first, nullptr}, got{};
    ASSERT_TRUE(factory->SetPrinterSettings(&set));
    set = {second, names};
    ASSERT_TRUE(factory->SetPrinterSettings(&set));
    EXPECT_EQ(kpl::GlobalLock(first), nullptr) << "the replaced block is freed";
    ASSERT_TRUE(factory->GetPrinterSettings(&got));
    EXPECT_EQ(got.devMode, second);
    EXPECT_EQ(got.devNames, names);
    // Handing back what GetPrinterSettings gave keeps it; a dead block changes nothing.
    ASSERT_TRUE(factory->SetPrinterSettings(&got));
    set = {first, nullptr};
    ASSERT_TRUE(factory->SetPrinterSettings(&set));
    ASSERT_TRUE(factory->GetPrinterSettings(&got));
    EXPECT_EQ(got.devMode, second);
    EXPECT_NE(kpl::GlobalLock(second), nullptr);
    kpl::GlobalUnlock(second);
    factory.Release();
    EXPECT_EQ(kpl::GlobalLock(second), nullptr);
    EXPECT_EQ(kpl::GlobalLock(names), nullptr);
}

TEST(PrinterGraphics, WithoutADefaultPrinterThereIsNoContext)
{
    kpl::DWORD needed = 0;
    kpl::GetDefaultPrinterW(nullptr, &needed);
    if (needed != 0) GTEST_SKIP() << "this machine has a default printer";
    KDKPtr<KGSGraphicsFactoryImpl> factory;
    factory.Attach(new KGSGraphicsFactoryImpl());
    KGSPrinterGraphics* g = reinterpret_cast<KGSPrinterGraphics*>(1);
    EXPECT_FALSE(factory->CreatePrinterGraphics(&g));
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(KGSGraphicsImpl::CreatePrinter(u""), nullptr);
    // Contexts of other kinds start no document.
    KGSGraphicsImpl* memory = KGSGraphicsImpl::CreateOffScreen(4, 4);
    ASSERT_NE(memory, nullptr);
    EXPECT_LE(memory->StartDocument(u"x"), 0);
    EXPECT_LE(memory->StartPage(), 0);
    static_cast<KGSPrinterGraphics*>(memory)->Release();
}

} // namespace
