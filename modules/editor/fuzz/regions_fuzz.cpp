// Activity pages as a notebook brings them: areas (rectangles or ellipses at any coordinates, raw
// layout flags, names and values from a small alphabet, effects per action) and pieces (homes of
// any length, attribute lists, places), built from the bytes. Cutting the areas, laying the pieces
// out, dropping, moving, checking, solving and resetting must end without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "regions/KSARegionManager.h"

namespace {

KOMObjectFactoryImpl* g_factory = nullptr;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t Word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return v;
    }
    // Mostly small page coordinates; a marker byte lets any float through (NaN, infinities).
    float Coordinate()
    {
        const uint8_t b = Byte();
        if (b == 0xFF) {
            const uint32_t bits = Word();
            float f = 0;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        return static_cast<float>(b) * 4.0f - 64.0f;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

const char16_t* const kNames[] = {u"colour", u"shape", u"size"};
const char16_t* const kValues[] = {u"red", u"Red", u"blue", u"round", u""};
const uint32_t kEffects[] = {0, GO_HOME, MARK_CORRECT, MARK_INCORRECT, MARK_CORRECT_IF_NO_MATCH, GO_CORRECT, 7};

KDKPtr<KOSString> Text(const char16_t* text)
{
    KDKPtr<KOSString> s;
    KDKObjectFactory->CreateString(text, &s);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
    if (!KOMResolveEventTypes()) abort();
    g_factory = KOMObjectFactoryImpl::Create();
    if (g_factory == nullptr) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KOMPageObject> page;
    KDKPtr<KOMLayerObject> layer;
    if (!g_factory->CreateDocument(nullptr, &document) || !g_factory->CreateLayer(nullptr, &layer)) return 0;
    KDKPtr<KOSList> layers;
    KDKObjectFactory->CreateList(&layers);
    layers->AddTail(layer.Get());
    if (!g_factory->CreatePage(1024, 768, 0xFFFFFFFF, layers.Get(), &page)) return 0;
    document->AddPage(page.Get());
    document->SetCurrentPageAt(0);
    KOMRegion* region = nullptr;
    if (!page->QueryInterface(&IID_KOMRegion, reinterpret_cast<void**>(&region))) return 0;
    KDKPtr<KOMRegion> regionHolder;
    regionHolder.Attach(region);

    KSARegionManager manager(nullptr, nullptr);
    manager.SetDocument(document.Get());

    // Areas.
    const uint32_t areas = in.Byte() % 12;
    for (uint32_t i = 0; i < areas && in.More(); ++i) {
        const uint8_t kind = in.Byte();
        const float x1 = in.Coordinate(), y1 = in.Coordinate(), x2 = in.Coordinate(), y2 = in.Coordinate();
        KDKPtr<KOSShape> shape;
        if ((kind & 1) != 0) KDKGeometryFactory->CreateEllipticShape(x1, y1, x2, y2, nullptr, &shape);
        else KDKGeometryFactory->CreateRectShape(x1, y1, x2, y2, nullptr, &shape);
        KDKPtr<KOMRegionArea> area;
        if (!shape.IsValid() ||
            !g_factory->CreateRegionArea(shape.Get(), kNames[in.Byte() % 3], kValues[in.Byte() % 5], in.Word(), &area))
            continue;
        for (uint32_t action = ACTION_DROP; action <= ACTION_SHOW_ANSWERS; ++action)
            area->SetEffectsForAction(action, kEffects[in.Byte() % 7], kEffects[in.Byte() % 7]);
        region->AddArea(area.Get());
    }

    // Pieces, some inside a group.
    KDKPtr<KOMGroupObject> group;
    KDKPtr<KOSList> members;
    KDKObjectFactory->CreateList(&members);
    const uint32_t pieces = in.Byte() % 24;
    for (uint32_t i = 0; i < pieces && in.More(); ++i) {
        const float x1 = in.Coordinate(), y1 = in.Coordinate(), x2 = in.Coordinate(), y2 = in.Coordinate();
        KDKPtr<KOMObject> piece;
        if (!g_factory->CreateRectangle(x1, y1, x2, y2, 1, 0xFF000000, 0, 0xFFFFFFFF, 0, &piece)) continue;
        const uint8_t homeKind = in.Byte();
        if (homeKind % 4 != 0) {
            const float home[4] = {in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate()};
            KDKPtr<KOSData> bytes;
            KDKObjectFactory->CreateData(home, homeKind % 4 == 3 ? 9u : 16u, false, &bytes);
            piece->SetMetaData(u"HOME_LOCATION", bytes.Get(), 0);
        }
        KDKPtr<KOSList> values;
        KDKObjectFactory->CreateList(&values);
        for (uint8_t n = in.Byte() % 4; n > 0; --n) values->AddTail(Text(kValues[in.Byte() % 5]).Get());
        piece->SetMetaData(kNames[in.Byte() % 3], values.Get(), 0);
        layer->AddObject(piece.Get());
        if ((homeKind & 0x10) != 0) members->AddTail(piece.Get());
    }
    if (members->GetCount() > 0) layer->GroupObjects(members.Get(), &group, 1);

    manager.Refresh();
    manager.RecalculateGridSizes();
    manager.ReLayoutSubAreas();
    // A few commands are enough to reach every path; each one lays every piece out again.
    for (int ops = 0; ops < 12 && in.More(); ++ops) {
        const uint8_t op = in.Byte();
        const KOS_POINTF at{in.Coordinate(), in.Coordinate()};
        switch (op % 8) {
        case 0: manager.DropObjectsAt(page.Get(), at); break;
        case 1: manager.CheckMovedObjects(layer.Get()); break;
        case 2: manager.ShowAnswers(); break;
        case 3: manager.DisplayAnswers(); break;
        case 4: manager.ResetAnswers(); break;
        case 5: {
            KDKPtr<KOSList> current;
            KOSInterface* head = nullptr; // borrowed
            KDKPtr<KOMRegionArea> area;
            if (region->GetAreas(&current) && current->GetHead(&head) && head != nullptr &&
                head->QueryInterface(&IID_KOMRegionArea, reinterpret_cast<void**>(&area)))
                region->RemoveArea(area.Get());
            break;
        }
        case 6: document->SetMetaData(u"MM_DISPLAY_ANSWERS", Text(u"0").Get(), 0); break;
        default: manager.Refresh(); break;
        }
    }
    return 0;
}
