// KOMBECTASerializerImpl: the serializer of IWB exchange files ("iwb"): a zip package whose
// content.xml holds an SVG document with IWB records, read into a notebook document and written
// from one.
//
// Every load and save keeps its state in a context of its own (pending page links, the view-box
// translation, the image and clip caches; the save's IWB document with its id counters), so
// loads and saves on two threads never meet.
#pragma once

#include <atomic>
#include <cstdint>

#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"

class KGSImageManager;

// Load results: 0 loaded, 1 the file or a working object cannot be opened or made, 4 the file is
// no IWB content (no content.xml, XML that does not parse, no iwb root or no svg:svg).
enum : uint32_t { KOM_IWB_OK = 0, KOM_IWB_FAILED = 1, KOM_IWB_NOT_OBJECTS = 2, KOM_IWB_INVALID = 4 };

// Limits that keep a hostile package within bounds: the bytes content.xml may inflate to, the
// nesting of elements read, the points of one shape, the bytes of one file a link copies out.
inline constexpr uint64_t KOM_IWB_MAX_CONTENT = 64ull << 20;
inline constexpr int KOM_IWB_MAX_DEPTH = 64;
inline constexpr size_t KOM_IWB_MAX_POINTS = 1000000;
inline constexpr uint64_t KOM_IWB_MAX_LINKED_FILE = 256ull << 20;

// The progress percentage of step `current` (from 1) of `total`: 0 for total 0.
uint32_t KOMIWBProgressPercent(uint32_t total, uint32_t current);
// Sends the serializer progress event (phase, total, current) to `listener` (null: nothing).
void KOMIWBNotifyProgress(KOSEventListener* listener, uint32_t eventType, uint32_t phase, uint32_t total,
                          uint32_t current);
// A revealer's click animation: position steps in set 4 (the centre moved right by the width
// less 10) and set 8 (back to the centre), "ANIMATION" and "ONCLICK" = "ANIMATION".
void KOMIWBAddClickAnimation(KOMObject* object);

class KOMBECTASerializerImpl final : public KOMSerializer {
public:
    // `factory` makes the objects (borrowed; it outlives the serializer); `images` names image
    // types by extension and may be null (no pictures are read or written then); `eventType` is
    // the object-model event type number of progress events.
    KOMBECTASerializerImpl(KOMObjectFactory* factory, KGSImageManager* images, uint32_t eventType);

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool GetExtension(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    uint32_t GetCapabilities() override { return KOM_SERIALIZER_CAN_LOAD | KOM_SERIALIZER_CAN_SAVE; }
    uint32_t GetModeFlags(uint32_t) override { return KOM_SERIALIZER_PAGE_SELECTION | KOM_SERIALIZER_WHOLE_DOCUMENT; }
    uint32_t Load(KOSList* documents, const char16_t* path, const char16_t* reserved, KOSEventListener* progress,
                  uint32_t flag) override;
    uint32_t Save(KOSCollection* objects, const char16_t* path, uint32_t width, uint32_t height,
                  const char16_t* templateFolder, KOSEventListener* progress, uint32_t flag) override;

private:
    ~KOMBECTASerializerImpl() = default;

    std::atomic<uint32_t> m_refCount{1};
    KOMObjectFactory* m_factory;
    KGSImageManager* m_images;
    uint32_t m_eventType;
};
