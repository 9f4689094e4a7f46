// A lesson holding one text of 30 MB, as other programs write it (one word in a run, 10.5 million
// CJK characters, a break every 100 characters): opened through the IWB reader and its page drawn
// as the notebook shows it. Each open is timed on its own (`open_median_ms`, ...; the reader's
// part `read_median_ms`, ...) and its peak
// resident memory above what the process held before it is counted (`peak_mb`, the most of any
// iteration). Goal: under 2 s and 512 MB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KGSGraphicsFactoryImpl.h"
#include "KOMBECTASerializerImpl.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "WaitTimes.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMContainers.h"
#include "kos/KOSIO.h"
#include "kpl/text.h"

namespace {

long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string name(field);
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name, 0) == 0) return std::strtol(line.c_str() + name.size(), nullptr, 10);
    return 0;
}

struct Setup {
    Setup()
    {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
        KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        KOMResolveEventTypes();
        factory.Attach(KOMObjectFactoryImpl::Create());
        KOMModuleFactory = factory.Get();
        graphics.Attach(new KGSGraphicsFactoryImpl());
        KDKGraphicsFactory = graphics.Get();
        serializer.Attach(new KOMBECTASerializerImpl(factory.Get(), nullptr, KOMObjectModelEventType));
        folder = std::filesystem::temp_directory_path() / ("kavra-iwb-text-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    ~Setup() { std::filesystem::remove_all(folder); }

    // The lesson of `text` (the content of a text area), written once.
    std::u16string Lesson(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = folder / (name + ".iwb");
        if (!std::filesystem::exists(path)) {
            const std::string content =
                "<?xml version=\"1.0\"?>\n<iwb xmlns:iwb=\"http://www.imsglobal.org/xsd/iwb_v1p0\" "
                "xmlns:svg=\"http://www.w3.org/2000/svg\"><svg:svg viewbox=\"0 0 800 600\">"
                "<svg:textarea x=\"100\" y=\"400\" width=\"300\" height=\"40\">" +
                text + "</svg:textarea></svg:svg></iwb>";
            KDKPtr<KOSZipFileIO> zip;
            uint32_t done = 0;
            if (!KDKIOFactory->CreateZipFileIO(&zip) ||
                !zip->Open(kpl::Utf8ToUtf16Lossy(path.string()).c_str(), KOS_IO_WRITE | KOS_IO_CREATE) ||
                !zip->OpenEntry(u"content.xml") ||
                !zip->Write(content.data(), 1, static_cast<uint32_t>(content.size()), &done) || !zip->CloseEntry() ||
                !zip->Close())
                return {};
        }
        return kpl::Utf8ToUtf16Lossy(path.string());
    }

    KDKPtr<KOMObjectFactoryImpl> factory;
    KDKPtr<KGSGraphicsFactoryImpl> graphics;
    KDKPtr<KOMBECTASerializerImpl> serializer;
    std::filesystem::path folder;
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

std::string Text(int kind)
{
    if (kind == 0) return "<svg:tspan>" + std::string(30u << 20, 'w') + "</svg:tspan>";
    std::string text;
    if (kind == 1) {
        text = "<svg:tspan>";
        for (int i = 0; i < 10'500'000; ++i) text += "\xE4\xB8\xAD"; // U+4E2D
        return text + "</svg:tspan>";
    }
    for (int i = 0; i < 300'000; ++i) text += std::string(100, 'l') + "<svg:tbreak/>";
    return text;
}

// Opens the lesson and draws its page into a bitmap of the page's size.
void BM_OpenIwbLessonWithAThirtyMegabyteText(benchmark::State& state)
{
    static const char* const kNames[] = {"word", "cjk", "breaks"};
    Setup& s = Shared();
    const std::u16string path = s.Lesson(kNames[state.range(0)], Text(static_cast<int>(state.range(0))));
    if (path.empty()) return state.SkipWithError("lesson not written");
    state.SetLabel(kNames[state.range(0)]);
    std::vector<double> opens, reads;
    long peakKiB = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKiB("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        KDKPtr<KOSList> loaded;
        KDKObjectFactory->CreateList(&loaded);
        if (s.serializer->Load(loaded.Get(), path.c_str(), nullptr, nullptr, 1) != 0) return state.SkipWithError("open failed");
        reads.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        KOSInterface* head = nullptr;
        KDKPtr<KOMDocumentObject> document;
        if (loaded->GetHead(&head) && head != nullptr)
            head->QueryInterface(&IID_KOMDocumentObject, reinterpret_cast<void**>(&document));
        KDKPtr<KOMObject> page;
        KDKPtr<KGSGraphics> bitmap;
        if (!document.IsValid() || !document->GetChild(0, &page) || !page.IsValid() ||
            !KDKGraphicsFactory->CreateBitmapGraphics(800, 600, &bitmap))
            return state.SkipWithError("no page");
        page->Draw(bitmap.Get(), 0);
        opens.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        peakKiB = std::max(peakKiB, StatusKiB("VmHWM:") - before);
    }
    ReportWaits(state, "open", opens, "_ms");
    ReportWaits(state, "read", reads, "_ms");
    state.counters["peak_mb"] = static_cast<double>(peakKiB) / 1024.0;
}
BENCHMARK(BM_OpenIwbLessonWithAThirtyMegabyteText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
