#include "KOMMultimediaObjectImpl.h"

#include "KOMCoreGeometry.h"
#include "KOMImageObjectImpl.h"
#include "KOMObjectFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kom/KMSMultimediaInterfaces.h"

namespace {

constexpr uint32_t kMultimediaMask = KOM_PROP_TRANSPARENCY;
constexpr uint32_t kMultimediaOptions = KOM_OPTION_ROTATE_CONTEXT | KOM_OPTION_ACTION;

} // namespace

KGSImage* KOMMakeDefaultPreview()
{
    if (!KDKGraphicsFactory.IsValid()) return nullptr;
    KDKPtr<KGSGraphics> graphics;
    if (!KDKGraphicsFactory->CreateBitmapGraphics(100, 100, &graphics) || !graphics.IsValid()) return nullptr;
    graphics->FillRectangle(0, 0, 100, 100, KOM_DEFAULT_PREVIEW_COLOR);
    KGSImage* picture = nullptr; // lent by the context
    if (!graphics->GetImage(&picture) || picture == nullptr) return nullptr;
    picture->AddRef();
    return picture;
}

KOMMultimediaObjectImpl::KOMMultimediaObjectImpl(KOMObjectFactoryImpl* factory, KMSMultimediaClip* clip,
                                                 KGSImage* preview, float x1, float y1, float x2, float y2,
                                                 float rotation, uint8_t transparency, Size size, KOSMap* metadata,
                                                 KOSArray* sets)
    : KOMObjectImpl(KOM_TYPE_MULTIMEDIA, kMultimediaOptions, rotation, metadata, sets, x1, y1, x2, y2,
                    kMultimediaMask, nullptr),
      m_factory(factory)
{
    definedMask = kMultimediaMask;
    state.transparency = transparency;
    if (clip == nullptr || !m_factory.IsValid()) return;
    m_clip = static_cast<KMSMultimediaClip*>(m_factory->AddImageReference(clip));

    KDKPtr<KGSImage> made;
    if (preview == nullptr) {
        KGSImage* own = nullptr; // lent by the clip
        if (clip->GetPreviewImage(&own, nullptr) == 0 && own != nullptr) preview = own;
        else {
            made.Attach(KOMMakeDefaultPreview());
            preview = made.Get();
        }
    }
    if (preview != nullptr) m_preview = static_cast<KGSImage*>(m_factory->AddImageReference(preview));
    if (size == Size::GrowByPreview && m_preview != nullptr) {
        state.x2 += static_cast<float>(m_preview->GetWidth());
        state.y2 += static_cast<float>(m_preview->GetHeight());
    }
    KDKPtr<KOSObject> fixed;
    if (!GetMetaData(KOM_METADATA_FIXED_ASPECT_RATIO, &fixed)) KOMSetFixedAspectRatio(this);
}

KOMMultimediaObjectImpl::~KOMMultimediaObjectImpl()
{
    if (m_clip != nullptr) {
        m_factory->ReleaseImageReference(m_clip); // gives back the object's reference
    }
    if (m_preview != nullptr) {
        m_factory->ReleaseImageReference(m_preview);
    }
}

bool KOMMultimediaObjectImpl::QueryOwnInterface(const GUID& id, void** out)
{
    if (id != IID_KOMMultimediaObject) return false;
    *out = static_cast<KOMMultimediaObject*>(this);
    return true;
}

bool KOMMultimediaObjectImpl::GetClip(KMSMultimediaClip** out)
{
    if (out == nullptr) return false;
    *out = m_clip;
    return m_clip != nullptr;
}

bool KOMMultimediaObjectImpl::GetPreviewImage(KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KOMCoreLock lock(this);
    if (m_preview == nullptr) return false;
    KDKPtr<KOSObject> copy;
    if (!m_preview->Clone(&copy) || !copy.IsValid()) return false;
    return copy->QueryInterface(&IID_KGSImage, reinterpret_cast<void**>(out)) && *out != nullptr;
}

void KOMMultimediaObjectImpl::SetPreviewImage(KGSImage* image)
{
    if (image == nullptr) return;
    KOMCoreLock lock(this);
    auto* shared = static_cast<KGSImage*>(m_factory->AddImageReference(image));
    if (shared == nullptr) return;
    NotifyChange(0, 5, 1);
    if (m_preview != nullptr) {
        m_factory->ReleaseImageReference(m_preview);
    }
    m_preview = shared;
    NotifyChange(0, 5, 0);
}

bool KOMMultimediaObjectImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    auto* copy = new (std::nothrow) KOMMultimediaObjectImpl(
        m_factory.Get(), m_clip, m_preview, state.x1, state.y1, state.x2, state.y2, state.rotation,
        state.transparency, Size::AsGiven, metadataCopy.Get(), setsCopy.Get());
    if (copy == nullptr) return false;
    if (!copy->IsValid()) {
        copy->Release();
        return false;
    }
    *out = static_cast<KOMObject*>(copy);
    return true;
}

int32_t KOMMultimediaObjectImpl::Compare(KOSObject* other)
{
    const int32_t core = KOMObjectImpl::Compare(other);
    if (core != 0) return core;
    auto* media = dynamic_cast<KOMMultimediaObjectImpl*>(KOMCoreOf(other));
    if (media == nullptr) return 1;
    // The clips are fixed for the objects' lives; the locks are those of the comparison.
    KOMCoreLock lock(this, media);
    if (m_clip == nullptr || media->m_clip == nullptr) return (m_clip != nullptr) - (media->m_clip != nullptr);
    return m_clip->Compare(media->m_clip);
}

void KOMMultimediaObjectImpl::DrawShape(KGSGraphics* graphics, uint32_t drawFlags)
{
    if ((drawFlags & KOM_DRAW_LIVE_CLIPS) != 0 || m_preview == nullptr) return;
    const KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    graphics->DrawImageStretched(m_preview, r.left, r.top, r.right, r.bottom);
}

bool KOMMultimediaObjectImpl::HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform)
{
    return HitTestRect(hitMode, true, x, y, transform) != 0;
}
