// What the print-capture tests share: the core's factories and the document object factory made
// in the test program, the stand-in kit with its test functions, page pictures as the backend
// sends them, and the pages of a converted document.
#pragma once

#include <cairo-pdf.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KGSGraphicsFactoryImpl.h"
#include "KOMCaptureRender.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kom/KOMContainers.h"
#include "kom/KOMTypes.h"

class CaptureCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!KDKObjectFactory.IsValid()) KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        if (!KDKIOFactory.IsValid()) KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKSystem.Attach(KOSSystemImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
        KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
        KDKGraphicsFactory.Attach(new KGSGraphicsFactoryImpl());
        KOMResolveEventTypes();
        objects.Attach(KOMObjectFactoryImpl::Create());
        KOMModuleFactory = objects.Get();
    }
    void TearDown() override
    {
        KOMModuleFactory = nullptr;
        objects.Release();
        KDKGraphicsFactory.Release();
        KDKGeometryFactory.Release();
        KDKThreadFactory.Release();
        KDKEventFactory.Release();
        KDKSystem.Release();
    }

    static inline KDKPtr<KOMObjectFactoryImpl> objects;
};

inline ::testing::Environment* const kCaptureCoreEnvironment =
    ::testing::AddGlobalTestEnvironment(new CaptureCoreEnvironment);

// The stand-in kit's test functions (the converter loads the same library).
struct FakeKit {
    FakeKit() : handle(dlopen(KAVRA_FAKE_KIT, RTLD_NOW | RTLD_LOCAL))
    {
        EXPECT_NE(handle, nullptr) << dlerror();
        reset = Find<void (*)(bool, bool)>("FakeKitReset");
        emit = Find<void (*)(uint32_t, uint32_t, const uint8_t*, size_t)>("FakeKitEmit");
        printed = Find<size_t (*)()>("FakeKitPrintedCount");
        listening = Find<bool (*)()>("FakeKitListening");
    }
    ~FakeKit()
    {
        if (handle != nullptr) dlclose(handle);
    }
    template <class F>
    F Find(const char* name)
    {
        return reinterpret_cast<F>(handle != nullptr ? dlsym(handle, name) : nullptr);
    }
    void Emit(uint32_t connection, uint32_t code, const std::vector<uint8_t>& data = {})
    {
        emit(connection, code, data.data(), data.size());
    }

    void* handle;
    void (*reset)(bool, bool) = nullptr;
    void (*emit)(uint32_t, uint32_t, const uint8_t*, size_t) = nullptr;
    size_t (*printed)() = nullptr;
    bool (*listening)() = nullptr;
};

// Waits up to five seconds for `condition`.
inline bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Writes a PDF with cairo, one page of each size (points), each with a coloured square.
inline void WriteCairoPdf(const std::string& path, const std::vector<std::pair<double, double>>& sizes)
{
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), sizes[0].first, sizes[0].second);
    cairo_t* cr = cairo_create(surface);
    for (const auto& [w, h] : sizes) {
        cairo_pdf_surface_set_size(surface, w, h);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 10, 10, 50, 50);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// A page picture as the backend sends it: w x h, pixel (x, y) = colour(x, y).
inline std::vector<uint8_t> PageBmp(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& colour)
{
    std::vector<uint32_t> pixels(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) pixels[size_t{y} * w + x] = colour(x, y);
    return KOMEncodeBmp32(pixels.data(), w, h);
}

inline std::vector<uint8_t> PlainBmp(uint32_t w, uint32_t h)
{
    return PageBmp(w, h, [](uint32_t, uint32_t) { return 0xFF336699u; });
}

struct PageFacts {
    float width = 0, height = 0;
    uint32_t layers = 0;
    uint32_t backgroundMode = 0;
    bool hasBackground = false;
};

inline std::vector<PageFacts> DocumentPages(KOMDocumentObject* document)
{
    std::vector<PageFacts> pages;
    if (document == nullptr) return pages;
    for (uint32_t i = 0; i < document->GetChildCount(); ++i) {
        KDKPtr<KOMObject> child;
        KDKPtr<KOMPageObject> page;
        if (!document->GetChild(i, &child) ||
            !child->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page)))
            continue;
        PageFacts facts;
        KOSRECT r{};
        page->GetBoundingRect(&r);
        facts.width = r.right - r.left;
        facts.height = r.bottom - r.top;
        facts.layers = page->GetChildCount();
        KDKPtr<KOMObject> background;
        facts.hasBackground = page->GetBackground(&background) && background.IsValid();
        facts.backgroundMode = page->GetBackgroundMode();
        pages.push_back(facts);
    }
    return pages;
}
