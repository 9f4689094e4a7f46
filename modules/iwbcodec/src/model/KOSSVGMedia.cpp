#include "KOSSVGMedia.h"

#include "KOSIWBIdCounters.h"
#include "kpl/format.h"

namespace {

constexpr const char16_t* kIdFormats[] = {u"image%d", u"audio%d", u"video%d", u"flash%d"};
constexpr const char16_t* kDefaultPaths[] = {u"images/image", u"audio/audio", u"videos/video", u"flash/flash"};
constexpr std::u16string_view kVideoPath = u"videos/video";

int32_t& KindCounter(int32_t kind)
{
    KOSIWBIdCounters& counters = KOSIWBCurrentCounters();
    switch (kind) {
    case 1: return counters.audio;
    case 2: return counters.video;
    case 3: return counters.flash;
    default: return counters.image;
    }
}

} // namespace

KOSSVGMedia::KOSSVGMedia(float x, float y, float width, float height, int32_t kind, const char16_t* id,
                         const char16_t* path, bool writeRequiredExtensions)
    : KOSSVGElement(id, x, y, width, height), m_writeRequiredExtensions(writeRequiredExtensions),
      m_kind(kind >= 0 && kind <= 3 ? kind : 0)
{
    m_requiredExtensions = std::u16string(KOS_IWB_NAMESPACE) + u"/";
    const int32_t number = KOSIWBTake(KindCounter(m_kind));
    if (id == nullptr) m_id = kpl::Format(kIdFormats[m_kind], static_cast<int>(number));
    m_path = path != nullptr ? path : kDefaultPaths[m_kind];
}

KOSSVGMedia::KOSSVGMedia(int32_t kind, const char16_t* path) : KOSSVGMedia(0, 0, 0, 0, kind, nullptr, path, false) {}

bool KOSSVGMedia::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGMedia, IID_KOSSVGElementFamily);
}

void KOSSVGMedia::AppendNumber(int32_t n)
{
    m_path += kpl::Format(u"%d", static_cast<int>(n));
}

void KOSSVGMedia::SetExtension(std::u16string_view extension)
{
    if (extension == u"swf")
        m_path = u"flash/flash" + (m_path.size() > kVideoPath.size() ? m_path.substr(kVideoPath.size()) : std::u16string());
    m_path += u'.';
    m_path += extension;
    m_requiredExtensions += extension;
}

bool KOSSVGMedia::WriteMediaTail(KOSXMLElement* target)
{
    return WriteTransform(target) && KOSIWBSetAttribute(target, u"xlink:href", m_path) &&
           (!m_writeRequiredExtensions || KOSIWBSetAttribute(target, u"requiredExtensions", m_requiredExtensions));
}

bool KOSSVGMedia::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    return e != nullptr && WritePosition(e) && WriteSize(e) && WriteMediaTail(e);
}

KOSSVGImage::KOSSVGImage(float x, float y, float width, float height, const char16_t* id, const char16_t* path,
                         bool writeRequiredExtensions)
    : KOSSVGMedia(x, y, width, height, 0, id, path, writeRequiredExtensions)
{
    m_fill = KOSSVGColor(255, 255, 255, 255);
}

bool KOSSVGImage::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGImage, IID_KOSSVGElementFamily);
}

bool KOSSVGImage::SetFillOpacity(const char16_t* opacity)
{
    if (opacity == nullptr || *opacity == 0) {
        m_fill = KOSSVGColor(255, 255, 255, 255);
        return true;
    }
    return m_fill.Parse(u"", opacity);
}

bool KOSSVGImage::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    return e != nullptr && WritePosition(e) && WriteSize(e) && WriteFill(e, true) && WriteMediaTail(e);
}
