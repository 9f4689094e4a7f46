#include "KOSIWBDocument.h"

#include "kpl/format.h"

bool KOSSVGPageSet::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    if (e == nullptr) return false;
    for (const KDKPtr<KOSSVGPage>& page : m_pages) {
        KDKPtr<KOSXMLElement> element;
        if (!KOSIWBAppendElement(e, u"svg:page", element) || !page->Serialize(element.Get())) return false;
    }
    return true;
}

bool KOSSVGPageSet::AddPage(KOSSVGPage* page)
{
    if (page == nullptr) return false;
    m_pages.emplace_back(page);
    return true;
}

int32_t KOSSVGPageSet::FindPage(std::u16string_view target) const
{
    for (const KDKPtr<KOSSVGPage>& page : m_pages)
        if (page->MatchesTarget(target)) return page->GetPageNumber();
    return -1;
}

bool KOSSVGDocument::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    if (e == nullptr || !m_pageSet.IsValid()) return false;
    int32_t width = KOSIWBClampToInt(m_width, -1);
    int32_t height = KOSIWBClampToInt(m_height, -1);
    if (width < 0) width = 800;
    if (height < 0) height = 600;
    KDKPtr<KOSXMLElement> pageSet;
    return KOSIWBSetAttribute(e, u"viewbox", kpl::Format(u"%d %d %d %d", 0, 0, static_cast<int>(width), static_cast<int>(height))) &&
           KOSIWBAppendElement(e, u"svg:pageset", pageSet) && m_pageSet->Serialize(pageSet.Get());
}

void KOSSVGDocument::GrowTo(float width, float height)
{
    if (m_width == 0 || m_width < width) m_width = width;
    if (m_height == 0 || m_height < height) m_height = height;
}

void KOSSVGDocument::SetViewBox(std::u16string_view text)
{
    float values[4] = {0, 0, 0, 0};
    KOSIWBScanner scan(text);
    for (float& value : values)
        if (!scan.Float(value) || !KOSIWBFileValue(value)) return;
    if (m_width == 0) m_width = values[2];
    if (m_height == 0) m_height = values[3];
    m_originX = -values[0];
    m_originY = -values[1];
}

KOSIWBDocument::KOSIWBDocument() : m_counters(KOSIWBStartCounters()) {}

bool KOSIWBDocument::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSIWBDocument);
}

bool KOSIWBDocument::Clone(KOSObject** out)
{
    if (out == nullptr) return false;
    *out = new KOSIWBDocument;
    return true;
}

void KOSIWBDocument::GetSize(float& width, float& height) const
{
    width = height = 0;
    if (m_svg.IsValid()) m_svg->GetSize(width, height);
}

void KOSIWBDocument::GrowTo(float width, float height)
{
    if (m_svg.IsValid()) m_svg->GrowTo(width, height);
}

bool KOSIWBDocument::AddGroup(KOSIWBGroup* group)
{
    if (group == nullptr) return false;
    m_groups.emplace_back(group);
    return true;
}

bool KOSIWBDocument::IsGrouped(std::u16string_view id) const
{
    for (const KDKPtr<KOSIWBGroup>& group : m_groups)
        if (group->Contains(id)) return true;
    return false;
}

KOSIWBDocument::ExtensionMap* KOSIWBDocument::MapOf(int32_t kind)
{
    switch (kind) {
    case KOS_IWB_ELEMENT_EXTENSION: return &m_elementExtensions;
    case KOS_IWB_LINK_EXTENSION: return &m_linkExtensions;
    case KOS_IWB_TSPAN_EXTENSION: return &m_tspanExtensions;
    default: return nullptr;
    }
}

bool KOSIWBDocument::AddExtension(int32_t kind, std::u16string_view ref, KOSIWBSvgExtension* extension)
{
    ExtensionMap* map = MapOf(kind);
    if (map == nullptr || extension == nullptr) return false;
    const auto found = map->find(ref);
    if (found != map->end()) {
        if (kind == KOS_IWB_ELEMENT_EXTENSION) {
            auto* stored = dynamic_cast<KOSIWBElementExt*>(found->second.Get());
            auto* added = dynamic_cast<KOSIWBElementExt*>(extension);
            if (stored != nullptr && added != nullptr) stored->Merge(*added);
        }
        return false;
    }
    map->emplace(std::u16string(ref), KDKPtr<KOSIWBSvgExtension>(extension));
    return true;
}

bool KOSIWBDocument::GetExtension(int32_t kind, std::u16string_view ref, KOSIWBSvgExtension** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    ExtensionMap* map = MapOf(kind);
    if (map == nullptr) return true;
    const auto found = map->find(ref);
    if (found == map->end()) return false;
    *out = found->second.Get();
    (*out)->AddRef();
    return true;
}

bool KOSIWBDocument::Serialize(KOSObject* target)
{
    KOSXMLElement* root = KOSIWBTargetElement(target);
    if (root == nullptr || !m_svg.IsValid()) return false;
    KDKPtr<KOSXMLElement> svg;
    // The root element itself ("iwb", unprefixed) belongs to the IWB namespace as well.
    if (!KOSIWBSetAttribute(root, u"xmlns", KOS_IWB_NAMESPACE) ||
        !KOSIWBSetAttribute(root, u"xmlns:iwb", KOS_IWB_NAMESPACE) ||
        !KOSIWBSetAttribute(root, u"xmlns:svg", KOS_SVG_NAMESPACE) ||
        !KOSIWBSetAttribute(root, u"xmlns:xlink", KOS_XLINK_NAMESPACE) || !KOSIWBSetAttribute(root, u"version", u"1.0") ||
        !KOSIWBAppendElement(root, u"svg:svg", svg) || !m_svg->Serialize(svg.Get()))
        return false;
    for (const KDKPtr<KOSIWBGroup>& group : m_groups) {
        KDKPtr<KOSXMLElement> element;
        if (!KOSIWBAppendElement(root, u"iwb:group", element) || !group->Serialize(element.Get())) return false;
        KDKPtr<KOSXMLNode> first;
        if (!element->GetFirstChild(&first)) root->RemoveChild(element.Get());
    }
    const struct {
        const ExtensionMap* map;
        const GUID* id;
        const char16_t* name;
    } records[] = {{&m_elementExtensions, &IID_KOSIWBElementExt, u"iwb:element"},
                   {&m_linkExtensions, &IID_KOSIWBLinkExt, u"iwb:link"},
                   {&m_tspanExtensions, &IID_KOSIWBTSpanExt, u"iwb:tspan"}};
    for (const auto& kind : records) {
        for (const auto& [ref, record] : *kind.map) {
            if (!KOSIWBAnswers(record.Get(), *kind.id)) continue;
            KDKPtr<KOSXMLElement> element;
            if (!KOSIWBAppendElement(root, kind.name, element) || !record->Serialize(element.Get())) return false;
        }
    }
    return true;
}
