#include "KOMBECTASerializerImpl.h"

#include "kdk/KDKCore.h"
#include "kom/KOMObject.h"
#include "kos/KOSEvent.h"

namespace {

// The progress event: the core's event header, then percent, phase, total and current.
struct KOM_SERIALIZER_PROGRESS : KOS_EVENT_DATA {
    uint32_t percent;
    uint32_t phase;
    uint32_t total;
    uint32_t current;
};

} // namespace

uint32_t KOMIWBProgressPercent(uint32_t total, uint32_t current)
{
    if (total == 0 || current == 0) return 0;
    return static_cast<uint32_t>((uint64_t{current} - 1) * 100 / total);
}

void KOMIWBNotifyProgress(KOSEventListener* listener, uint32_t eventType, uint32_t phase, uint32_t total,
                          uint32_t current)
{
    if (listener == nullptr || !KDKEventFactory.IsValid()) return;
    KOM_SERIALIZER_PROGRESS record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(eventType, 8, 0);
    record.context = nullptr;
    record.accessor = KOSEventAccessor;
    record.percent = KOMIWBProgressPercent(total, current);
    record.phase = phase;
    record.total = total;
    record.current = current;
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event) && event.IsValid()) listener->OnEvent(event.Get());
}

void KOMIWBAddClickAnimation(KOMObject* object)
{
    if (object == nullptr || !KDKObjectFactory.IsValid()) return;
    KDKPtr<KOSArray> sets;
    if (!KDKObjectFactory->CreateArray(&sets) || !sets.IsValid()) return;
    KDKPtr<KOMAnimation> animation;
    if (object->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&animation)) && animation.IsValid()) {
        KOSRECT r{};
        object->GetBoundingRect(&r);
        const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        // Aside by the width less 10, then back to the centre.
        const struct {
            uint32_t set;
            float x;
        } steps[] = {{4, cx + (r.right - r.left) - 10}, {8, cx}};
        for (const auto& step : steps) {
            animation->AddPositionAnimation(step.set, 0.0f, 0.5f, step.x, cy, 1);
            KDKPtr<KOSData> number;
            if (KDKObjectFactory->CreateData(&step.set, 4, false, &number)) sets->Add(number.Get());
        }
    }
    object->SetMetaData(u"ANIMATION", sets.Get(), 0);
    KDKPtr<KOSString> onClick;
    if (KDKObjectFactory->CreateString(u"ANIMATION", &onClick)) object->SetMetaData(u"ONCLICK", onClick.Get(), 0);
}

KOMBECTASerializerImpl::KOMBECTASerializerImpl(KOMObjectFactory* factory, KGSImageManager* images, uint32_t eventType)
    : m_factory(factory), m_images(images), m_eventType(eventType)
{
}

uint32_t KOMBECTASerializerImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KOMBECTASerializerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOMSerializer && *id != IID_KOSInterface)) return false;
    *out = static_cast<KOMSerializer*>(this);
    AddRef();
    return true;
}

bool KOMBECTASerializerImpl::GetExtension(KOSString** out)
{
    return out != nullptr && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"iwb", out);
}

bool KOMBECTASerializerImpl::GetDescription(KOSString** out)
{
    return out != nullptr && KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"BECTA Interactive Whiteboard", out);
}
