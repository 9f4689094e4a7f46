#include "KOMContentPens.h"

#include "KOMObjectFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kom/KMSMultimediaInterfaces.h"

// Text pen.

KOMTextObjectPenImpl::KOMTextObjectPenImpl(const char16_t* text, KOMObjectFactory* factory)
    : KOMObjectPenImpl(KOM_TYPE_TEXT, factory), m_text(text != nullptr ? text : u"")
{
}

bool KOMTextObjectPenImpl::CreateObject(float x, float y, KOMObject** out)
{
    *out = nullptr;
    if (!m_factory.IsValid() || !KDKGraphicsFactory.IsValid()) return false;
    const char16_t* font = (m_fontName.IsValid() && m_fontName->GetBuffer() != nullptr) ? m_fontName->GetBuffer() : u"";
    KDKPtr<KOSString> rtf;
    if (!KDKGraphicsFactory->CreateRichText(m_text.c_str(), font, m_fontSize, m_textColor, m_fontStyle,
                                            m_textAlignment, &rtf) ||
        !rtf.IsValid())
        return false;
    if (!m_factory->CreateText(x, y, x, y, m_lineWidth, m_lineColor, m_lineStyle, m_fillColor, m_transparency,
                               rtf->GetBuffer(), out) ||
        *out == nullptr)
        return false;
    (*out)->SetRect(x, y, x, y, 0.0f);
    return true;
}

void KOMTextObjectPenImpl::Draw(KGSGraphics* graphics, uint32_t drawFlags)
{
    if (!m_object.IsValid() || graphics == nullptr) return;
    m_object->Draw(graphics, drawFlags);
    if (m_transparency == 0 || (m_lineColor == 0 && m_fillColor == 0)) {
        KOSRECT r{};
        m_object->GetBoundingRect(&r);
        graphics->DrawRectangle(r.left, r.top, r.right, r.bottom, 0xFF000000, 0.0f, 0, 0, false);
    }
}

// Image pen.

KOMImageObjectPenImpl::KOMImageObjectPenImpl(KGSImage* image, KOMObjectFactoryImpl* factory)
    : KOMObjectPenImpl(KOM_TYPE_IMAGE, factory), m_shared(factory)
{
    m_supported = KOM_PROP_TRANSPARENCY;
    if (image != nullptr && factory != nullptr) m_image = static_cast<KGSImage*>(factory->AddImageReference(image));
}

KOMImageObjectPenImpl::~KOMImageObjectPenImpl()
{
    if (m_image != nullptr) m_shared->ReleaseImageReference(m_image);
}

bool KOMImageObjectPenImpl::CreateObject(float x, float y, KOMObject** out)
{
    *out = nullptr;
    if (!m_factory.IsValid() || m_image == nullptr) return false;
    return m_factory->CreateImage(x, y, x, y, 0.0f, m_image, m_transparency, out);
}

// Multimedia pen.

KOMMultimediaObjectPenImpl::KOMMultimediaObjectPenImpl(KMSMultimediaClip* clip, KOMObjectFactoryImpl* factory)
    : KOMObjectPenImpl(KOM_TYPE_MULTIMEDIA, factory), m_shared(factory)
{
    m_supported = KOM_PROP_TRANSPARENCY;
    if (clip != nullptr && factory != nullptr)
        m_clip = static_cast<KMSMultimediaClip*>(factory->AddImageReference(clip));
}

KOMMultimediaObjectPenImpl::~KOMMultimediaObjectPenImpl()
{
    if (m_clip != nullptr) m_shared->ReleaseImageReference(m_clip);
}

bool KOMMultimediaObjectPenImpl::CreateObject(float x, float y, KOMObject** out)
{
    *out = nullptr;
    if (!m_factory.IsValid() || m_clip == nullptr) return false;
    return m_factory->CreateMultimedia(x, y, x, y, 0.0f, m_clip, nullptr, m_transparency, out);
}

// Polygon pen.

KOMPolygonObjectPenImpl::KOMPolygonObjectPenImpl(const KOS_POINTF* points, uint32_t count, KOMObjectFactory* factory)
    : KOMObjectPenImpl(KOM_TYPE_POLYGON, factory)
{
    if (points != nullptr) m_points.assign(points, points + count);
}

bool KOMPolygonObjectPenImpl::CreateObject(float x, float y, KOMObject** out)
{
    *out = nullptr;
    if (!m_factory.IsValid() || m_points.empty()) return false;
    if (!m_factory->CreatePolygonFromPen(m_points.data(), static_cast<uint32_t>(m_points.size()), m_lineWidth,
                                         m_lineColor, m_lineStyle, m_fillColor, m_transparency, out) ||
        *out == nullptr)
        return false;
    (*out)->SetRect(x, y, x, y, 0.0f);
    return true;
}
