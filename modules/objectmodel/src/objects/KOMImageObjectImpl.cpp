#include "KOMImageObjectImpl.h"

#include "KOMObjectFactoryImpl.h"
#include "KOMPageImage.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kos/KOSObjectFactory.h"

namespace {

constexpr uint32_t kImageMask = KOM_PROP_TRANSPARENCY;

float Width(KGSImage* image) { return image != nullptr ? static_cast<float>(image->GetWidth()) : 0.0f; }
float Height(KGSImage* image) { return image != nullptr ? static_cast<float>(image->GetHeight()) : 0.0f; }

} // namespace

void KOMSetFixedAspectRatio(KOMObject* object)
{
    if (!KDKObjectFactory.IsValid()) return;
    const uint8_t one = 1;
    KDKPtr<KOSData> value;
    if (KDKObjectFactory->CreateData(&one, 1, false, &value)) object->SetMetaData(KOM_METADATA_FIXED_ASPECT_RATIO, value.Get(), 0);
}

KOMImageObjectImpl::KOMImageObjectImpl(KOMObjectFactoryImpl* factory, KGSImage* image, uint8_t transparency, float x,
                                       float y)
    : KOMObjectImpl(KOM_TYPE_IMAGE, KOM_OPTION_ROTATE_CONTEXT, 0.0f, nullptr, nullptr, x, y, x + Width(image),
                    y + Height(image), kImageMask, nullptr),
      m_factory(factory)
{
    InitImage(image, transparency);
}

KOMImageObjectImpl::KOMImageObjectImpl(KOMObjectFactoryImpl* factory, KGSImage* image, float x1, float y1, float x2,
                                       float y2, float rotation, uint8_t transparency, KOSMap* metadata,
                                       KOSArray* sets)
    : KOMObjectImpl(KOM_TYPE_IMAGE, KOM_OPTION_ROTATE_CONTEXT, rotation, metadata, sets, x1, y1, x2, y2, kImageMask,
                    nullptr),
      m_factory(factory)
{
    InitImage(image, transparency);
}

void KOMImageObjectImpl::InitImage(KGSImage* image, uint8_t transparency)
{
    // A vector picture is kept as a bitmap of its pixel size.
    KDKPtr<KGSImage> bitmap;
    if (image != nullptr && *image->GetTypeId() == IID_KGSVectorImage) {
        if (!CreateImageFromBitmap(image, &bitmap)) image = nullptr;
        else image = bitmap.Get();
    }
    definedMask = kImageMask;
    state.transparency = transparency;
    if (image != nullptr && m_factory.IsValid())
        m_image = static_cast<KGSImage*>(m_factory->AddImageReference(image));
    KOMSetFixedAspectRatio(this);
}

KOMImageObjectImpl::~KOMImageObjectImpl()
{
    if (m_image != nullptr) {
        m_factory->ReleaseImageReference(m_image); // gives back the object's reference
    }
}

bool KOMImageObjectImpl::QueryOwnInterface(const GUID& id, void** out)
{
    if (id != IID_KOMImageObject) return false;
    *out = static_cast<KOMImageObject*>(this);
    return true;
}

bool KOMImageObjectImpl::GetImage(KGSImage** out)
{
    if (out == nullptr) return false;
    *out = m_image;
    return m_image != nullptr;
}

bool KOMImageObjectImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    auto* copy = new (std::nothrow)
        KOMImageObjectImpl(m_factory.Get(), m_image, state.x1, state.y1, state.x2, state.y2, state.rotation,
                           state.transparency, metadataCopy.Get(), setsCopy.Get());
    if (copy == nullptr) return false;
    *out = static_cast<KOMObject*>(copy);
    return true;
}

int32_t KOMImageObjectImpl::Compare(KOSObject* other)
{
    const int32_t core = KOMObjectImpl::Compare(other);
    if (core != 0) return core;
    // Pictures never change after construction, so they are compared without holding either
    // document's lock.
    auto* image = dynamic_cast<KOMImageObjectImpl*>(KOMCoreOf(other));
    if (image == nullptr) return 1;
    if (m_image == nullptr || image->m_image == nullptr) return (m_image != nullptr) - (image->m_image != nullptr);
    return m_image->Compare(image->m_image);
}

void KOMImageObjectImpl::DrawShape(KGSGraphics* graphics, uint32_t)
{
    if (m_image != nullptr) graphics->DrawImageStretched(m_image, state.x1, state.y1, state.x2, state.y2);
}

bool KOMImageObjectImpl::HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform)
{
    return HitTestRect(hitMode, true, x, y, transform) != 0;
}
