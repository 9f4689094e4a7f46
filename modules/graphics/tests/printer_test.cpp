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
