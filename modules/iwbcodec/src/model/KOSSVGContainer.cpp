#include "KOSSVGContainer.h"

#include <algorithm>
#include <iterator>

#include "KOSIWBIdCounters.h"
#include "KOSSVGMedia.h"
#include "kpl/format.h"

namespace {

constexpr std::u16string_view kAudioExtensions[] = {u"aif", u"aiff", u"au",  u"m4a", u"mid", u"midi",
                                                    u"mp2", u"mp3",  u"mpa", u"snd", u"wav", u"wma"};
constexpr std::u16string_view kVideoExtensions[] = {u"asf", u"avi", u"divx", u"flv", u"mlv", u"m2v", u"m4v", u"mov",
                                                    u"mp4", u"mpeg", u"mpg", u"qt", u"rm", u"rmvb", u"wmv"};

template <size_t N>
bool Listed(const std::u16string_view (&list)[N], std::u16string_view extension)
{
    return std::find(std::begin(list), std::end(list), extension) != std::end(list);
}

// Writes `child` into a new element `name` of `target`.
bool WriteChild(KOSXMLElement* target, const char16_t* name, KOSObject* child)
{
    auto* serializable = dynamic_cast<KOSIWBSerializable*>(child);
    if (name == nullptr || serializable == nullptr) return false;
    KDKPtr<KOSXMLElement> element;
    return KOSIWBAppendElement(target, name, element) && serializable->Serialize(element.Get());
}

} // namespace

std::u16string KOSSVGChildId(KOSObject* child)
{
    if (KOSIWBAnswers(child, IID_KOSSVGContainerFamily)) {
        if (auto* container = dynamic_cast<KOSSVGContainer*>(child)) return container->GetId();
    } else if (KOSIWBAnswers(child, IID_KOSSVGElementFamily)) {
        if (auto* element = dynamic_cast<KOSSVGElement*>(child)) return element->GetId();
    }
    return {};
}

const char16_t* KOSSVGElementName(const GUID* typeId)
{
    if (typeId == nullptr) return nullptr;
    static const struct {
        const GUID* id;
        const char16_t* name;
    } kNames[] = {
        {&IID_KOSSVGRectangle, u"svg:rect"},   {&IID_KOSSVGLine, u"svg:line"},
        {&IID_KOSSVGPolyline, u"svg:polyline"}, {&IID_KOSSVGPolygon, u"svg:polygon"},
        {&IID_KOSSVGCircle, u"svg:circle"},     {&IID_KOSSVGEllipse, u"svg:ellipse"},
        {&IID_KOSSVGText, u"svg:textarea"},     {&IID_KOSSVGImage, u"svg:image"},
        {&IID_KOSSVGMedia, u"svg:video"},       {&IID_KOSSVGSwitch, u"svg:switch"},
    };
    for (const auto& entry : kNames)
        if (*entry.id == *typeId) return entry.name;
    return nullptr;
}

bool KOSSVGContainer::AddChild(KOSObject* child)
{
    const bool isContainer = KOSIWBAnswers(child, IID_KOSSVGContainerFamily);
    if (!isContainer && !KOSIWBAnswers(child, IID_KOSSVGElementFamily)) return false;
    const std::u16string id = KOSSVGChildId(child);
    if (m_children.find(id) != m_children.end()) return false;
    m_order.push_back(id);
    m_children.emplace(id, KDKPtr<KOSObject>(child));
    return true;
}

KOSObject* KOSSVGContainer::FindChild(std::u16string_view id) const
{
    const auto found = m_children.find(id);
    return found == m_children.end() ? nullptr : found->second.Get();
}

KOSObject* KOSSVGContainer::GetChild(std::u16string_view id)
{
    KOSObject* child = FindChild(id);
    if (child != nullptr) child->AddRef();
    return child;
}

bool KOSSVGContainer::WriteChildren(KOSXMLElement* target, ChildRule rule)
{
    for (const std::u16string& id : m_order) {
        KOSObject* child = FindChild(id);
        const bool container = KOSIWBAnswers(child, IID_KOSSVGContainerFamily);
        const char16_t* name = nullptr;
        if (rule == ChildRule::PageOrder) {
            if (container && KOSIWBIsType(child, IID_KOSSVGLink)) name = u"svg:a";
            else if (KOSIWBIsType(child, IID_KOSSVGSwitch)) name = u"svg:switch";
            else if (KOSIWBIsType(child, IID_KOSSVGGroup)) name = u"svg:g";
        } else if (rule == ChildRule::GroupOrder && container) {
            if (KOSIWBIsType(child, IID_KOSSVGGroup)) name = u"svg:g";
            else if (KOSIWBIsType(child, IID_KOSSVGLink)) name = u"svg:a";
            else if (KOSIWBIsType(child, IID_KOSSVGSwitch)) name = u"svg:switch";
        }
        if (name == nullptr && KOSIWBAnswers(child, IID_KOSSVGElementFamily)) name = KOSSVGElementName(child->GetTypeId());
        if (!WriteChild(target, name, child)) return false;
    }
    return true;
}

KOSSVGPage::KOSSVGPage(const char16_t* id)
{
    m_pageNumber = KOSIWBTake(KOSIWBCurrentCounters().page);
    m_id = id != nullptr ? std::u16string(id) : kpl::Format(u"page%d", static_cast<int>(m_pageNumber));
}

bool KOSSVGPage::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    return e != nullptr && KOSIWBSetAttribute(e, u"id", m_id) && WriteChildren(e, ChildRule::PageOrder);
}

bool KOSSVGPage::AddChild(KOSObject* child)
{
    const bool first = m_order.empty();
    if (first) m_backgroundKind = 0;
    auto* element = dynamic_cast<KOSSVGElement*>(child);
    if (element != nullptr && element->GetBackgroundFlag() == 1) {
        if (KOSIWBIsType(child, IID_KOSSVGRectangle) && m_backgroundRectangle == nullptr) {
            if (first) m_backgroundKind = 1;
            m_backgroundRectangle = element;
            m_backgroundColor = element->GetFillPacked();
        } else if (KOSIWBIsType(child, IID_KOSSVGImage) && !m_backgroundImage.IsValid()) {
            if (first) m_backgroundKind = 2;
            m_backgroundImage = static_cast<KOSSVGImage*>(element);
        }
    }
    return KOSSVGContainer::AddChild(child);
}

bool KOSSVGPage::IsBackground(const KOSSVGElement* element) const
{
    return element != nullptr &&
           (element == m_backgroundRectangle || element == static_cast<const KOSSVGElement*>(m_backgroundImage.Get()));
}

bool KOSSVGPage::MatchesTarget(std::u16string_view target) const
{
    const size_t hash = target.find(u'#');
    const std::u16string_view name = hash == std::u16string_view::npos ? target : target.substr(hash + 1);
    return name == m_id || m_children.find(name) != m_children.end();
}

bool KOSSVGPage::FindRevealerRectangle(KOSSVGElement** out)
{
    if (out == nullptr) return false;
    for (const std::u16string& id : m_order) {
        KOSObject* child = FindChild(id);
        if (!KOSIWBIsType(child, IID_KOSSVGRectangle)) continue;
        auto* rectangle = static_cast<KOSSVGRectangle*>(child);
        if (rectangle->GetRevealerFlag() != 1) continue;
        rectangle->AddRef();
        if (*out != nullptr) (*out)->Release();
        *out = rectangle;
    }
    return false;
}

bool KOSSVGGroup::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGGroup, IID_KOSSVGContainerFamily);
}

bool KOSSVGGroup::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    return e != nullptr && WriteChildren(e, ChildRule::GroupOrder);
}

void KOSSVGGroup::SetFill(const char16_t* fill, const char16_t* opacity)
{
    if (fill != nullptr) m_fill = fill;
    if (opacity != nullptr) m_fillOpacity = opacity;
}

void KOSSVGGroup::SetStroke(const float* width, const char16_t* stroke, const char16_t* opacity, const char16_t* cap,
                            const char16_t* join, const char16_t* dashes)
{
    if (width != nullptr) m_strokeWidth = *width;
    if (stroke != nullptr) m_stroke = stroke;
    if (opacity != nullptr) m_strokeOpacity = opacity;
    if (cap != nullptr) m_cap = cap;
    if (join != nullptr) m_join = join;
    if (dashes != nullptr) m_dashes = dashes;
}

void KOSSVGGroup::SetTransform(const char16_t* transform)
{
    if (transform != nullptr) m_transform = transform;
}

bool KOSSVGGroup::Get(const std::u16string& value, std::u16string& out)
{
    if (value.empty()) return false;
    out = value;
    return true;
}

bool KOSSVGGroup::GetStrokeWidth(float& out) const
{
    if (!(m_strokeWidth > 0)) return false;
    out = m_strokeWidth;
    return true;
}

KOSSVGSwitch::KOSSVGSwitch()
{
    m_id = kpl::Format(u"switch%d", static_cast<int>(KOSIWBTake(KOSIWBCurrentCounters().switches)));
}

bool KOSSVGSwitch::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGSwitch, IID_KOSSVGContainerFamily);
}

bool KOSSVGSwitch::AddChild(KOSObject* child)
{
    KOSSVGContainer::AddChild(child);
    return false;
}

bool KOSSVGSwitch::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    return e != nullptr && WriteChildren(e, ChildRule::ElementsOnly);
}

namespace {

// "http://" or "https://", in any case, begins a web address whatever its host is called.
bool IsWebAddress(std::u16string_view target)
{
    std::u16string head(target.substr(0, 8));
    for (char16_t& ch : head)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    return head.starts_with(u"http://") || head.starts_with(u"https://");
}

} // namespace

KOSSVGLink::KOSSVGLink(const char16_t* target, const char16_t* id)
{
    if (target != nullptr) {
        m_target = target;
        Classify();
    }
    m_id = id != nullptr ? std::u16string(id)
                         : kpl::Format(u"Link%d", static_cast<int>(KOSIWBTake(KOSIWBCurrentCounters().link)));
}

void KOSSVGLink::Classify()
{
    std::u16string extension;
    const size_t dot = m_target.rfind(u'.');
    if (dot != std::u16string::npos) {
        extension = m_target.substr(dot + 1);
        for (char16_t& ch : extension)
            if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    }
    if (Listed(kVideoExtensions, extension)) {
        m_targetKind = 2;
        return;
    }
    if (Listed(kAudioExtensions, extension)) {
        m_targetKind = 3;
        return;
    }
    if (!m_target.empty() && m_target[0] == u'#') {
        m_targetKind = 5;
        return;
    }
    constexpr std::u16string_view kPageScheme = u"page://";
    long page = 0;
    if (m_target.compare(0, kPageScheme.size(), kPageScheme) == 0 &&
        KOSIWBScanner(m_target, kPageScheme.size()).Int(page) && page != -1) {
        m_target = kpl::Format(u"#page%d", static_cast<int>(page));
        m_targetKind = 5;
        return;
    }
    m_targetKind = m_target.find(u"www.") != std::u16string::npos || IsWebAddress(m_target) ? 6 : 7;
}

bool KOSSVGLink::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGLink, IID_KOSSVGContainerFamily);
}

bool KOSSVGLink::SetLinkExtension(KOSIWBLinkExt* extension)
{
    if (extension == nullptr) return false;
    m_extension = extension;
    switch (extension->GetFileKind()) {
    case 1: Classify(); break;
    case 2:
        if (IsWebAddress(m_target)) m_targetKind = 6;
        break;
    default: m_targetKind = 0; break;
    }
    return true;
}

bool KOSSVGLink::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    return e != nullptr && KOSIWBSetAttribute(e, u"id", m_id) && KOSIWBSetAttribute(e, u"xlink:href", m_target) &&
           WriteChildren(e, ChildRule::ElementsOnly);
}
