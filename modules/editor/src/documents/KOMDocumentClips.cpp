// Media clips that arrive in a notebook unconverted are collected as they are inserted and
// converted in one run on the event manager's worker, after the inserting operation has ended,
// with the progress shown through the host callbacks.
#include "KOMDocumentManagerImpl.h"
#include "KOMDocumentMedia.h"
#include "KOMEditorCounted.h"
#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "kdk/KDKModule.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMTypes.h"
#include "kws/KWSWindowSystem.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

namespace {

// The multimedia module's own clip readied as its conversion: not converted until its playable
// copy is ready, converted by preparing that copy (with its progress events).
class PreparedClip final : public KOMEditorCounted<KOMClipConversion> {
public:
    explicit PreparedClip(KMSMultimediaClip* clip) : m_clip(clip) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KOMClipConversion, IID_KOSInterface);
    }
    bool IsConverted() override { return m_clip->IsReady(); }
    bool Convert(KOSEventListener* progress) override { return m_clip->Prepare(progress); }

private:
    KDKPtr<KMSMultimediaClip> m_clip;
};

// The conversion face of the object's clip when the clip still needs converting.
KDKPtr<KOMClipConversion> UnconvertedClip(KOMObject* object)
{
    KDKPtr<KOMMultimediaObject> media = KOMQuery<KOMMultimediaObject>(object, IID_KOMMultimediaObject);
    KMSMultimediaClip* clip = nullptr; // lent by the object
    if (!media.IsValid() || !media->GetClip(&clip) || clip == nullptr) return {};
    KDKPtr<KOMClipConversion> conversion = KOMQuery<KOMClipConversion>(clip, IID_KOMClipConversion);
    if (!conversion.IsValid()) conversion.Attach(new (std::nothrow) PreparedClip(clip));
    if (conversion.IsValid() && conversion->IsConverted()) conversion.Release();
    return conversion;
}

} // namespace

bool KOMDocumentManagerImpl::ScanForClips(KOMObject* container, std::vector<KDKPtr<KOMObject>>& pending)
{
    KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(container, IID_KOMGroupObject);
    if (!group.IsValid()) return false;
    bool found = false;
    for (uint32_t i = 0, n = group->GetChildCount(); i < n; ++i) {
        KDKPtr<KOMObject> child;
        if (!group->GetChild(i, &child) || !child.IsValid()) continue;
        switch (child->GetType()) {
        case KOM_TYPE_MULTIMEDIA:
            if (UnconvertedClip(child.Get()).IsValid()) {
                found = true;
                if (std::none_of(pending.begin(), pending.end(), [&](const auto& p) { return p.Get() == child.Get(); }))
                    pending.push_back(child);
            }
            break;
        case KOM_TYPE_DOCUMENT:
        case KOM_TYPE_PAGE:
        case KOM_TYPE_LAYER:
        case KOM_TYPE_GROUP:
            if (ScanForClips(child.Get(), pending)) found = true;
            break;
        default: break;
        }
    }
    return found;
}

void KOMDocumentManagerImpl::OnObjectsAdded(KOMObject* container)
{
    // Objects a load or save adds on the worker are not insertions: each one would rescan its
    // whole container while a large notebook is read.
    if (container == nullptr || std::this_thread::get_id() != m_windowThread) return;
    bool wasEmpty = false;
    bool found = false;
    {
        std::lock_guard hold(m_clipLock);
        wasEmpty = m_pendingClips.empty();
        found = ScanForClips(container, m_pendingClips);
    }
    // Posted: the run starts after the operation that added the objects has ended.
    if (found && wasEmpty && KDKWindowSystem.IsValid() && m_conversionCommandId != 0xFFFF)
        KDKWindowSystem->SendCommand(m_hostWindow.Get(), m_conversionCommandId, KWS_SENDCOMMAND_POST);
}

bool KOMDocumentManagerImpl::ConvertLoadedClips(KOMObject* document)
{
    std::vector<KDKPtr<KOMObject>> clips;
    {
        std::lock_guard hold(m_clipLock);
        if (!ScanForClips(document, m_pendingClips)) return false;
        clips.swap(m_pendingClips);
    }
    for (const auto& object : clips)
        if (KDKPtr<KOMClipConversion> conversion = UnconvertedClip(object.Get()); conversion.IsValid())
            conversion->Convert(nullptr);
    return true;
}

void KOMDocumentManagerImpl::StartConversion()
{
    {
        std::lock_guard hold(m_clipLock);
        if (m_pendingClips.empty()) return;
    }
    // Refused while another worker operation runs: the clips wait for a later run.
    m_eventManager->StartProcessing(&KOMDocumentManagerImpl::ConversionRun, this, true);
}

bool KOMDocumentManagerImpl::ConversionRun(void* data)
{
    auto* self = static_cast<KOMDocumentManagerImpl*>(data);
    self->m_convertingIndex = 0;
    for (const auto& control : self->Controls()) control->OnConvertBegin();
    // The run converts the clips pending now; those added meanwhile stay for the next run.
    std::vector<KDKPtr<KOMObject>> clips;
    {
        std::lock_guard hold(self->m_clipLock);
        clips = self->m_pendingClips;
    }
    self->m_convertingCount = static_cast<uint32_t>(clips.size());
    for (const auto& object : clips) {
        if (KDKPtr<KOMClipConversion> conversion = UnconvertedClip(object.Get()); conversion.IsValid())
            conversion->Convert(self->m_listener.Get());
        ++self->m_convertingIndex;
        self->OnWindowThread([&] {
            for (const auto& view : self->Views()) view->RefreshMultimediaObject(object.Get());
        });
    }
    {
        std::lock_guard hold(self->m_clipLock);
        auto& pending = self->m_pendingClips;
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&](const KDKPtr<KOMObject>& p) {
                                         return std::any_of(clips.begin(), clips.end(),
                                                            [&](const auto& c) { return c.Get() == p.Get(); });
                                     }),
                      pending.end());
    }
    clips.clear();
    for (const auto& control : self->Controls()) control->OnConvertEnd();
    self->m_convertingIndex = 0;
    self->m_convertingCount = 0;
    self->OnWindowThread([self] {
        self->FinishOperation(false, nullptr);
        // Clips that arrived during the run found the list in use and posted nothing.
        std::lock_guard hold(self->m_clipLock);
        if (!self->m_pendingClips.empty() && KDKWindowSystem.IsValid())
            KDKWindowSystem->SendCommand(self->m_hostWindow.Get(), self->m_conversionCommandId, KWS_SENDCOMMAND_POST);
    });
    return true;
}

void KOMDocumentManagerImpl::OnMultimediaEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr || KOSEventGroupOf(data->code) != 3 || KOSEventCodeOf(data->code) != 0 ||
        data->size < sizeof(KOM_CLIP_PROGRESS_RECORD))
        return;
    const uint32_t percent = static_cast<const KOM_CLIP_PROGRESS_RECORD*>(data)->percent;
    OnWindowThread([this, percent] {
        const uint32_t n = m_convertingCount;
        if (n == 0) return;
        const double overall = (m_convertingIndex * 100.0 + percent) / (n * 100.0) * 100.0;
        const auto rounded = static_cast<uint32_t>(std::lround(overall));
        for (const auto& control : Controls()) control->OnConvertProgress(rounded);
    });
}
