#include "KOSIWBExtensions.h"

#include <algorithm>

namespace {

// Writes `name` = rgb(...) of `color` when there is one.
bool WriteColor(KOSXMLElement* element, const char16_t* name, const KOSSVGColor* color)
{
    return color == nullptr || KOSIWBSetAttribute(element, name, color->RgbText());
}

bool WriteTrue(KOSXMLElement* element, const char16_t* name, int32_t flag)
{
    return flag != 1 || KOSIWBSetAttribute(element, name, u"true");
}

bool WriteText(KOSXMLElement* element, const char16_t* name, const std::u16string& text)
{
    return text.empty() || KOSIWBSetAttribute(element, name, text);
}

bool ListStyleFromStylesheet(std::u16string_view text, std::u16string& listStyle)
{
    if (text == u"circle") listStyle = u"bullet1";
    else if (text == u"square") listStyle = u"bullet2";
    else if (text == u"lower-alpha") listStyle = u"alpha2";
    else if (text == u"upper-alpha") listStyle = u"alpha1";
    else return false;
    return true;
}

// "normal" stores "normal" with list style "none", "list" stores "list" with "circle"; other
// texts change nothing.
void ApplyParagraphType(std::u16string_view text, std::u16string& paragraphType, std::u16string& listStyle)
{
    if (text == u"normal") {
        paragraphType = u"normal";
        listStyle = u"none";
    } else if (text == u"list") {
        paragraphType = u"list";
        listStyle = u"circle";
    }
}

void KeepCopy(KDKPtr<KOSSVGColor>& into, const KOSSVGColor* color)
{
    into.Release();
    if (color != nullptr) into.Attach(new KOSSVGColor(*color));
}

} // namespace

bool KOSIWBElementExt::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSIWBElementExt, IID_KOSIWBExtensionFamily);
}

void KOSIWBElementExt::CopyColor(KDKPtr<KOSSVGColor>& into, const KOSSVGColor* color)
{
    KeepCopy(into, color);
}

void KOSIWBElementExt::SetBackgroundPosture(std::u16string_view text)
{
    if (text.empty()) return;
    if (text == u"scaled-to-fit") m_posture = 1;
    else if (text == u"stretched-to-fill") m_posture = 2;
    else if (text == u"repeated") m_posture = 3;
    else m_posture = 4;
}

void KOSIWBElementExt::SetFlip(std::u16string_view text)
{
    if (text.empty()) return;
    if (text == u"horizontal") m_flip = 1;
    else if (text == u"vertical") m_flip = 2;
    else if (text == u"both") m_flip = 3;
    else m_flip = 0;
}

void KOSIWBElementExt::SetListStyleType(std::u16string_view text)
{
    ListStyleFromStylesheet(text, m_listStyle);
}

void KOSIWBElementExt::SetParagraphType(std::u16string_view text)
{
    ApplyParagraphType(text, m_paragraphType, m_listStyle);
}

bool KOSIWBElementExt::Merge(const KOSIWBElementExt& other)
{
    if (other.m_backgroundFill.IsValid()) m_backgroundFill = other.m_backgroundFill.Get();
    if (other.m_highlightFill.IsValid()) m_highlightFill = other.m_highlightFill.Get();
    if (other.m_listFill.IsValid()) m_listFill = other.m_listFill.Get();
    for (auto [into, from] : {std::pair{&m_posture, other.m_posture}, std::pair{&m_flip, other.m_flip},
                              std::pair{&m_background, other.m_background}, std::pair{&m_freehand, other.m_freehand},
                              std::pair{&m_highlight, other.m_highlight}, std::pair{&m_locked, other.m_locked},
                              std::pair{&m_replicate, other.m_replicate}, std::pair{&m_revealer, other.m_revealer}})
        if (from != 0) *into = from;
    for (auto [into, from] : {std::pair{&m_lineStart, &other.m_lineStart}, std::pair{&m_lineEnd, &other.m_lineEnd},
                              std::pair{&m_paragraphType, &other.m_paragraphType},
                              std::pair{&m_listStyle, &other.m_listStyle}})
        if (!from->empty()) *into = *from;
    return false;
}

bool KOSIWBElementExt::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    if (e == nullptr || m_ref.empty()) return false;
    static constexpr const char16_t* kPostures[] = {u"scaled-to-fit", u"stretched-to-fill", u"repeated"};
    static constexpr const char16_t* kFlips[] = {u"horizontal", u"vertical", u"both"};
    return KOSIWBSetAttribute(e, u"ref", m_ref) && WriteTrue(e, u"background", m_background) &&
           WriteColor(e, u"background-fill", m_backgroundFill.Get()) &&
           (m_posture < 1 || m_posture > 3 || KOSIWBSetAttribute(e, u"background-posture", kPostures[m_posture - 1])) &&
           (m_flip < 1 || m_flip > 3 || KOSIWBSetAttribute(e, u"flip", kFlips[m_flip - 1])) &&
           WriteTrue(e, u"highlight", m_highlight) && WriteTrue(e, u"freehand", m_freehand) &&
           WriteColor(e, u"highlight-fill", m_highlightFill.Get()) &&
           WriteText(e, u"list-style-type", m_listStyle) &&
           WriteColor(e, u"list-style-type-fill", m_listFill.Get()) && WriteTrue(e, u"locked", m_locked) &&
           WriteTrue(e, u"replicate", m_replicate) && WriteTrue(e, u"revealer", m_revealer) &&
           WriteText(e, u"stroke-lineshape-start", m_lineStart) && WriteText(e, u"stroke-lineshape-end", m_lineEnd);
}

KOSIWBLinkExt::KOSIWBLinkExt(const char16_t* fileKind, const char16_t* ref)
{
    const std::u16string_view kind = fileKind != nullptr ? fileKind : u"";
    m_fileKind = kind == u"internal" ? 1 : kind == u"external" ? 2 : 0;
    if (ref != nullptr) m_ref = ref;
}

bool KOSIWBLinkExt::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSIWBLinkExt, IID_KOSIWBExtensionFamily);
}

bool KOSIWBLinkExt::Clone(KOSObject** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

bool KOSIWBLinkExt::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    if (e == nullptr || m_ref.empty()) return false;
    if (!KOSIWBSetAttribute(e, u"ref", m_ref)) return false;
    if (m_fileKind == 1) return KOSIWBSetAttribute(e, u"file", u"internal");
    if (m_fileKind == 2) return KOSIWBSetAttribute(e, u"file", u"external");
    return true;
}

bool KOSIWBTSpanExt::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSIWBTSpanExt, IID_KOSIWBExtensionFamily);
}

bool KOSIWBTSpanExt::Clone(KOSObject** out)
{
    if (out == nullptr) return false;
    auto* copy = new KOSIWBTSpanExt;
    copy->SetBackgroundFill(m_backgroundFill.Get());
    copy->SetHighlightFill(m_highlightFill.Get());
    copy->SetListStyleTypeFill(m_listFill.Get());
    copy->SetListStyle(m_listStyle);
    *out = copy;
    return true;
}

bool KOSIWBTSpanExt::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    if (e == nullptr || m_ref.empty()) return false;
    return KOSIWBSetAttribute(e, u"ref", m_ref) && WriteText(e, u"type", m_paragraphType) &&
           WriteText(e, u"list-style-type", m_listStyle) && WriteColor(e, u"background-fill", m_backgroundFill.Get()) &&
           WriteColor(e, u"list-style-type-fill", m_listFill.Get()) &&
           WriteColor(e, u"highlight-fill", m_highlightFill.Get());
}

void KOSIWBTSpanExt::SetParagraphType(std::u16string_view text)
{
    ApplyParagraphType(text, m_paragraphType, m_listStyle);
}

void KOSIWBTSpanExt::SetListStyle(std::u16string_view text)
{
    if (ListStyleFromStylesheet(text, m_listStyle)) m_paragraphType = u"list";
}

void KOSIWBTSpanExt::SetBackgroundFill(const KOSSVGColor* color)
{
    KeepCopy(m_backgroundFill, color);
}

void KOSIWBTSpanExt::SetHighlightFill(const KOSSVGColor* color)
{
    KeepCopy(m_highlightFill, color);
}

void KOSIWBTSpanExt::SetListStyleTypeFill(const KOSSVGColor* color)
{
    KeepCopy(m_listFill, color);
}

bool KOSIWBGroup::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSIWBGroup);
}

bool KOSIWBGroup::AddMember(std::u16string_view id)
{
    m_members.emplace_back(id);
    return true;
}

bool KOSIWBGroup::Contains(std::u16string_view id) const
{
    return std::find(m_members.begin(), m_members.end(), id) != m_members.end();
}

bool KOSIWBGroup::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    if (e == nullptr) return false;
    for (const std::u16string& member : m_members) {
        if (member.empty()) continue;
        KDKPtr<KOSXMLElement> child;
        if (!KOSIWBAppendElement(e, u"iwb:element", child) || !KOSIWBSetAttribute(child.Get(), u"ref", member))
            return false;
    }
    return true;
}
