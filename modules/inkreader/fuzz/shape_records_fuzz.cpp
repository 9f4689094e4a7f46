// Arbitrary bytes as the records of a scripted engine, read by the shape recognizer over two
// strokes: every segment is one candidate of a type byte with up to four primitives, each a type
// byte and 29 bytes of record, or an ink range. Whatever the records say, the recognizer makes
// only objects of known kinds and never reads past its strokes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "../tests/scripted/KIRScriptedEngine.cpp"
#include "KOMObjectFactoryImpl.h"
#include "KOMShapeRecognizerImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSRefCounted.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "KOMGlobals.h"
#include "kdk/KDKCore.h"
#include "kom/KOMTypes.h"

namespace {

// The package: only the shape models.
class Package final : public KOSRefCounted<KOSResource, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    bool GetProperty(const char16_t*, KOSResourceProperty** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetResourceDocument(KOSXMLDocument** out) override
    {
        *out = nullptr;
        return false;
    }
    bool OpenEntry(const char16_t*, KOSIO** out) override
    {
        static const char text[] = "kavra-ink shapes\nline\ncircle\n";
        if (!KDKIOFactory->CreateMemoryIO(out) || !(*out)->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE))
            return false;
        uint32_t done = 0;
        (*out)->Write(text, 1, sizeof text - 1, &done);
        (*out)->SetPosition(0);
        return true;
    }
};

KDKPtr<KOMObjectFactoryImpl> factory;
KOMShapeRecognizerImpl* recognizer = nullptr;
KDKPtr<KOSList> input;

template <class T>
T Take(const uint8_t*& p, const uint8_t* end)
{
    T value{};
    if (static_cast<size_t>(end - p) >= sizeof(T)) {
        std::memcpy(&value, p, sizeof(T));
        p += sizeof(T);
    } else {
        p = end;
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    KDKModuleResource.Attach(new Package());
    KOMResolveEventTypes();
    factory.Attach(KOMObjectFactoryImpl::Create());
    KOMModuleFactory = factory.Get();
    factory->QueryInterface(&IID_KOMObjectFactory, reinterpret_cast<void**>(&KIRModule().factory));
    KIREngine = {voCreateEngine,  voDestroyEngine, voGetError,     voSetError,        voGetInterface,
                 voImplements,    voIsCompatible,  voGetTypeProperty, voSetTypeProperty, voCreateObject,
                 voCreateObjectEx, voLoadObject,   voMakeObject,   voStoreObject,     voAcquireObject,
                 voReleaseObject, voIsSame,        voGetType,      voGetProperty,     voSetProperty};
    recognizer = new KOMShapeRecognizerImpl();
    KDKObjectFactory->CreateList(&input);
    const KOS_POINTF a[] = {{0, 0}, {10, 10}, {20, 0}}, b[] = {{5, 5}, {50, 60}};
    const uint32_t stamps[] = {1, 2};
    KDKPtr<KOSData> shortData;
    KDKObjectFactory->CreateData(stamps, sizeof stamps - 2, false, &shortData);
    for (auto [points, count, data] : {std::tuple{a, 3u, static_cast<KOSData*>(nullptr)}, std::tuple{b, 2u, shortData.Get()}}) {
        KDKPtr<KOMObject> stroke;
        factory->CreateStroke(points, count, 1, 0xFF000000, 255, 0, data, &stroke);
        input->AddTail(stroke.Get());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KIRScriptedState& state = *KIRScriptedEngineState();
    state.segments.clear();
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    while (p < end && state.segments.size() < 8) {
        KIRScriptedSegment segment;
        KIRScriptedCandidate candidate;
        const uint8_t kind = Take<uint8_t>(p, end);
        candidate.type = kind % 3 == 0 ? uint32_t{VO_SHAPE_RECOGNIZED} : kind % 3 == 1 ? uint32_t{VO_SHAPE_INK} : uint32_t{kind};
        candidate.label = (kind & 0x80) ? "circle" : "arc";
        const uint8_t primitives = Take<uint8_t>(p, end) % 5;
        for (uint8_t i = 0; i < primitives; ++i) {
            KIRScriptedPrimitive primitive;
            const uint8_t type = Take<uint8_t>(p, end);
            primitive.type = type % 3 == 0 ? VO_SHAPE_LINE : type % 3 == 1 ? VO_SHAPE_DECORATED_LINE : VO_SHAPE_ELLIPTIC_ARC;
            primitive.decorated = Take<voDecoratedLine>(p, end);
            primitive.line = {primitive.decorated.x1, primitive.decorated.y1, primitive.decorated.x2, primitive.decorated.y2};
            primitive.arc = Take<voEllipticArc>(p, end);
            candidate.primitives.push_back(primitive);
        }
        segment.range = Take<voInkRange>(p, end);
        segment.candidates.push_back(candidate);
        state.segments.push_back(segment);
    }
    KDKPtr<KOSList> out;
    recognizer->Recognize(input.Get(), &out, 0, 0);
    if (!out.IsValid()) abort();
    const uint32_t known = KOM_TYPE_LINE | KOM_TYPE_POLYGON | KOM_TYPE_ELLIPSE | KOM_TYPE_STROKE;
    KDKPtr<KOSEnumeration> items;
    out->GetEnumeration(&items);
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KOMObject> object;
        if (!items->GetNextElement(&item) || !item->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)) ||
            (object->GetType() & known) == 0)
            abort();
    }
    return 0;
}
