// The notebook the benchmarks open and save: 100 pages (or as many as asked) of 1024 x 768, each
// holding 500 ink strokes of 20 points with time stamps, half of them brush strokes.
#pragma once

#include <cmath>
#include <cstdint>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMPointObjects.h"

inline KDKPtr<KOMDocumentObject> MakeBenchNotebook(KOMObjectFactory* factory, int pageCount = 100)
{
    KDKPtr<KOSList> pages;
    KDKObjectFactory->CreateList(&pages);
    for (int p = 0; p < pageCount; ++p) {
        KDKPtr<KOSList> strokes;
        KDKObjectFactory->CreateList(&strokes);
        for (int s = 0; s < 500; ++s) {
            KOS_POINTF points[20];
            uint32_t times[20];
            for (int i = 0; i < 20; ++i) {
                points[i] = {static_cast<float>(s % 50 * 20 + i * 3.7 + std::sin(i + s) * 4),
                             static_cast<float>(s / 50 * 70 + i * 1.3 + std::cos(i * p) * 5)};
                times[i] = i == 0 ? 0 : 8 + i % 3;
            }
            KDKPtr<KOSData> stamps;
            KDKObjectFactory->CreateData(times, sizeof times, false, &stamps);
            KDKPtr<KOMObject> stroke;
            factory->CreateStroke(points, 20, 3.0f, 0xFF000000 | (s * 2654435761u >> 8), 255,
                                  s % 2 == 0 ? KOM_STROKE_INK : KOM_STROKE_BRUSH, stamps.Get(), &stroke);
            strokes->AddTail(stroke.Get());
        }
        KDKPtr<KOMLayerObject> layer;
        factory->CreateLayer(strokes.Get(), &layer);
        KDKPtr<KOSList> layers;
        KDKObjectFactory->CreateList(&layers);
        layers->AddTail(layer.Get());
        KDKPtr<KOMPageObject> page;
        factory->CreatePage(1024, 768, 0xFFFFFFFF, layers.Get(), &page);
        pages->AddTail(page.Get());
    }
    KDKPtr<KOMDocumentObject> document;
    factory->CreateDocument(pages.Get(), &document);
    return document;
}
