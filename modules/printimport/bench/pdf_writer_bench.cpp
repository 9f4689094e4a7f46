// The PDF writer's figure: a document of 100 pages, each one 1024 x 768 picture as the export
// draws a notebook page, built and written to a file. Reports pages per second and the file's
// size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KOMPdfDocument.h"
#include "KOMPdfPageObject.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;
constexpr int kPages = 100;

struct Setup {
    Setup()
    {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        path = (std::filesystem::temp_directory_path() / ("kavra-pdf-bench-" + std::to_string(::getpid()) + ".pdf"))
                   .string();
        // Pages like a notebook's: a white page with strokes and a few coloured areas.
        for (int p = 0; p < 4; ++p) {
            std::vector<uint32_t> pixels(kWidth * kHeight, 0xFFFFFFFF);
            for (uint32_t y = 0; y < kHeight; ++y)
                for (uint32_t x = 0; x < kWidth; ++x) {
                    if ((x / 128 + y / 96 + p) % 7 == 0) pixels[y * kWidth + x] = 0xFF3070C0u + p * 0x101010u;
                    if ((x + 3 * y + 40 * p) % 97 < 3) pixels[y * kWidth + x] = 0xFF000000u;
                }
            auto* image = new KGSBitmapImageImpl(kWidth, kHeight);
            image->SetPixels(pixels.data());
            pictures.push_back(image);
        }
    }
    ~Setup()
    {
        for (KGSBitmapImage* image : pictures) image->Release();
        std::filesystem::remove(path);
    }

    std::vector<KGSBitmapImage*> pictures;
    std::string path;
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

void BM_WriteHundredPages(benchmark::State& state)
{
    Setup& s = Shared();
    uint32_t size = 0;
    for (auto _ : state) {
        KDKPtr<KOMPdfDocument> document;
        document.Attach(KOMPdfDocument::Create());
        for (int p = 0; p < kPages; ++p) {
            KDKPtr<KOMPdfPageObject> page;
            page.Attach(document->AddPage(0, 0, kWidth, kHeight));
            page->DrawImageAt(s.pictures[p % s.pictures.size()], 0, 0);
        }
        KDKPtr<KOSIO> file;
        KDKIOFactory->CreateFileIO(&file);
        file->Open(kpl::FromUtf8(s.path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE);
        if (!document->Write(file.Get())) state.SkipWithError("write failed");
        file->GetSize(&size);
        file->Close();
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(kPages) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_WriteHundredPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
