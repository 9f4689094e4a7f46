// Import of a generated 100-page PDF through a CUPS scheduler of the benchmark's own: Load of
// the PDF serializer from the call to its result (the job spooled, the pages drawn by the
// backend and made into notebook pages). Goal: under 3 s.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>

#include "KGSGraphicsFactoryImpl.h"
#include "KOMDocumentConverter.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOMPDFDocumentSerializerImpl.h"
#include "KOMPrintCaptureImport.h"
#include "KOMPrinterSetup.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "PrivateCupsServer.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"

namespace {

void PdfImport(benchmark::State& state)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    KDKSystem.Attach(KOSSystemImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
    KDKGraphicsFactory.Attach(new KGSGraphicsFactoryImpl());
    KOMResolveEventTypes();
    KDKPtr<KOMObjectFactoryImpl> objects;
    objects.Attach(KOMObjectFactoryImpl::Create());
    KOMModuleFactory = objects.Get();

    PrivateCupsServer server;
    if (!server.Start(KAVRA_CAPTURE_BACKEND) ||
        !KOMAddCapturePrinter(std::string(KAVRA_STAGE_DIR) + "/system/printimport/kavracapture.ppd")) {
        state.SkipWithError("no CUPS scheduler");
        return;
    }
    const std::string path = server.folder + "/hundred.pdf";
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < 100; ++i) {
        cairo_set_source_rgb(cr, 0.1 * (i % 10), 0.2, 0.6);
        cairo_rectangle(cr, 50 + i, 50, 300, 200);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    auto converter = std::make_shared<KOMDocumentConverter>(objects.Get(), KAVRA_CAPTURE_KIT);
    converter->Start();
    while (converter->GetListenerName().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KOMModuleConverter().Set(converter);
    KDKPtr<KOMPDFDocumentSerializerImpl> pdf;
    pdf.Attach(new KOMPDFDocumentSerializerImpl(objects.Get(), 0));
    const std::u16string wide(path.begin(), path.end());
    for (auto _ : state) {
        KDKPtr<KOSList> documents;
        KDKObjectFactory->CreateList(&documents);
        if (pdf->Load(documents.Get(), wide.c_str(), nullptr, nullptr, 0) != 0) state.SkipWithError("import failed");
    }
    state.counters["pages/s"] = benchmark::Counter(100.0 * state.iterations(), benchmark::Counter::kIsRate);
    KOMModuleConverter().Set(nullptr);
    converter->Stop();
    converter.reset();
    server.Stop();
    KOMModuleFactory = nullptr;
}
BENCHMARK(PdfImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

