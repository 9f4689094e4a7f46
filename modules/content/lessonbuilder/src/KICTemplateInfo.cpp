#include "kic/KICTemplateInfo.h"

#include <cstdint>

#include "KICLessonCommon.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKXML.h"

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The name of a node; empty when it has none.
std::u16string NodeName(KOSXMLNode* node)
{
    KDKPtr<KOSXMLElement> element;
    if (node != nullptr && node->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element)) &&
        element.IsValid())
        return KDKXMLTagName(element.Get());
    return {};
}

// The children of `node` (attributes included, in child order), each with a reference.
std::vector<KDKPtr<KOSXMLNode>> Children(KOSXMLNode* node)
{
    std::vector<KDKPtr<KOSXMLNode>> out;
    KDKPtr<KOSXMLNode> child;
    if (node != nullptr) node->GetFirstChild(&child);
    while (child.IsValid()) {
        out.push_back(child);
        KDKPtr<KOSXMLNode> next;
        child->GetNextSibling(&next);
        child = next;
    }
    return out;
}

uint16_t Low16(const KDKString& text)
{
    int32_t value = 0;
    KICParseDecimal(text.GetBuffer(), value);
    return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
}

} // namespace

bool KICParseDecimal(const char16_t* text, int32_t& out)
{
    out = 0;
    if (text == nullptr) return false;
    while (IsSpace(*text)) ++text;
    bool negative = false;
    if (*text == u'+' || *text == u'-') negative = *text++ == u'-';
    if (*text < u'0' || *text > u'9') return false;
    int64_t value = 0;
    // Bounded: once beyond 32 bits the digits that follow change nothing.
    for (; *text >= u'0' && *text <= u'9'; ++text)
        if (value <= INT64_C(0x100000000)) value = value * 10 + (*text - u'0');
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    out = static_cast<int32_t>(value);
    return true;
}

bool KICParseHexFlags(const char16_t* text, uint32_t& out)
{
    out = 0;
    if (text == nullptr || text[0] != u'0' || text[1] != u'x') return false;
    text += 2;
    if (HexDigit(*text) < 0) return false;
    uint64_t value = 0;
    for (; HexDigit(*text) >= 0; ++text)
        if (value <= UINT32_MAX) value = value * 16 + static_cast<uint64_t>(HexDigit(*text));
    out = value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
    return true;
}

bool KICTemplateInfo::QueryInterface(const GUID* id, void** out) { return KICAnswerQuery(this, id, out, IID_KOSInterface); }

bool KICTemplateInfo::GetPreviewImage(KGSImage** out) const
{
    if (out == nullptr) return false;
    *out = m_previewImage.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

bool KICTemplateInfo::GetDisabledImage(KGSImage** out) const
{
    if (out == nullptr) return false;
    *out = m_disabledImage.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

KDKString KICTemplateInfo::GetElementText(KOSXMLNode* element, bool translate)
{
    KDKPtr<KOSXMLNode> first;
    if (element == nullptr || !element->GetFirstChild(&first) || !first.IsValid()) return {};
    KDKString text;
    KDKPtr<KOSXMLCharacterData> data;
    KDKPtr<KOSString> value;
    if (first->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(&data)) && data.IsValid() &&
        data->GetData(&value) && value.IsValid())
        text = value->GetBuffer();
    if (translate) {
        // A name the table lacks stays as it is: the teacher sees which text is missing.
        const char16_t* translated = m_strings.IsValid() ? m_strings->GetString(text.GetBuffer()) : nullptr;
        if (translated != nullptr) text = translated;
    }
    return text;
}

KDKString KICTemplateInfo::GetAttributeValue(KOSXMLNode* element, const char16_t* name)
{
    KDKString found;
    KDKPtr<KOSList> attributes;
    if (element == nullptr || !element->GetAttributeNodes(&attributes, true) || !attributes.IsValid()) return found;
    for (KOSInterface* node : KICElements<KOSInterface>(attributes.Get())) {
        KDKPtr<KOSXMLAttribute> attribute;
        KDKPtr<KOSString> attributeName, value;
        if (node->QueryInterface(&IID_KOSXMLAttribute, reinterpret_cast<void**>(&attribute)) && attribute.IsValid() &&
            attribute->GetName(&attributeName) && attributeName.IsValid() &&
            std::u16string_view(attributeName->GetBuffer()) == name && attribute->GetValue(&value) && value.IsValid())
            found = value->GetBuffer();
    }
    return found;
}

KIC_CATEGORY_DATA KICTemplateInfo::ReadCategory(KOSXMLElement* element)
{
    KIC_CATEGORY_DATA category;
    const KDKString caption = GetAttributeValue(element, u"OBJECT_INDEX");
    if (!caption.IsEmpty()) category.CaptionObjectIndex = Low16(caption);
    for (const auto& child : Children(element)) {
        if (child->GetNodeType() != KOS_XML_ELEMENT_NODE || NodeName(child.Get()) != u"AREA") continue;
        KDKPtr<KOSXMLElement> area;
        child->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&area));
        KDKPtr<KOSString> value;
        if (area.IsValid() && area->GetAttribute(u"OBJECT_INDEX", &value) && value.IsValid())
            category.AreaObjectIndex = Low16(value->GetBuffer());
        value.Release();
        if (area.IsValid() && area->GetAttribute(u"FLAGS", &value) && value.IsValid()) {
            uint32_t flags = 0;
            KICParseHexFlags(value->GetBuffer(), flags);
            category.AreaFlags = flags;
        }
    }
    return category;
}

KIC_TOPIC_DATA KICTemplateInfo::ReadTopic(KOSXMLElement* element)
{
    KIC_TOPIC_DATA topic;
    const KDKString name = GetAttributeValue(element, u"NAME");
    const KDKString key = name.IsEmpty() ? KDKString(u"STR_TOPIC_CAPTION") : name;
    const char16_t* caption = KDKGetString(key.GetBuffer());
    // Without the module's string the caption is the string's name.
    topic.Caption = caption != nullptr ? KDKString(caption) : key;
    topic.Categories.Create();
    for (const auto& child : Children(element)) {
        if (child->GetNodeType() != KOS_XML_ELEMENT_NODE || NodeName(child.Get()) != u"CATEGORY") continue;
        KDKPtr<KOSXMLElement> category;
        if (child->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&category)) && category.IsValid())
            topic.Categories.Add(ReadCategory(category.Get()));
    }
    return topic;
}

bool KICTemplateInfo::Load(KOSZipFileIO* zip, KOSStringTable* strings, KGSImageTable* images)
{
    m_strings = strings;
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    if (zip == nullptr || !zip->OpenEntry(u"template.xml") || !KDKXMLFactory.IsValid() ||
        !KDKXMLFactory->CreateDocument(&document) || !document.IsValid() || !document->Load(zip) ||
        !document->GetDocumentElement(&root) || !root.IsValid())
        return false;
    const KDKString version = GetAttributeValue(root.Get(), u"VERSION");
    if (!version.IsEmpty()) m_version = version;
    if (!root->HasChildNodes()) return false;
    m_topics.Create();
    for (const auto& child : Children(root.Get())) {
        if (child->GetNodeType() != KOS_XML_ELEMENT_NODE) continue;
        const std::u16string name = NodeName(child.Get());
        if (name == u"DESCRIPTION") {
            m_description = GetElementText(child.Get(), true);
        } else if (name == u"OBJECTIVE") {
            m_objective = GetElementText(child.Get(), true);
        } else if (name == u"CHOICEPOOL") {
            m_choicePoolIndexText = GetAttributeValue(child.Get(), u"OBJECT_INDEX");
            m_choicePoolIndex = Low16(m_choicePoolIndexText);
        } else if (name == u"TOPIC") {
            KDKPtr<KOSXMLElement> topic;
            if (child->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&topic)) && topic.IsValid())
                m_topics.Add(ReadTopic(topic.Get()));
        } else if (name == u"INTERSECTION") {
            const KDKString word = GetElementText(child.Get(), false);
            if (word == u"NONE") m_intersection = KIC_INTERSECT_NONE;
            else if (word == u"PARTIAL") m_intersection = KIC_INTERSECT_PARTIAL;
            else if (word == u"FULL") m_intersection = KIC_INTERSECT_FULL;
        } else if (name == u"DISABLED_IMAGE" || name == u"PREVIEW_IMAGE") {
            const bool disabled = name == u"DISABLED_IMAGE";
            KDKString& imageName = disabled ? m_disabledImageName : m_previewImageName;
            KDKPtr<KGSImage>& image = disabled ? m_disabledImage : m_previewImage;
            imageName = GetElementText(child.Get(), false);
            image.Release();
            if (images != nullptr && !images->GetImage(imageName.GetBuffer(), &image)) image.Release();
        } else if (name == u"NAME") {
            m_name = GetElementText(child.Get(), true);
        } else if (name == u"ID") {
            m_id = GetElementText(child.Get(), false);
        } else if (name == u"TYPE") {
            m_type = GetElementText(child.Get(), true);
        }
    }
    return true;
}

bool KICTemplateInfo::SetObjectBounds(uint16_t index, float left, float top, float width, float height,
                                      KDKPtr<KOMObject> object)
{
    if (index == m_choicePoolIndex) {
        m_choicePool.Bounds[0] = left + 5.0f;
        m_choicePool.Bounds[1] = top + 5.0f;
        m_choicePool.Bounds[2] = width - 10.0f;
        m_choicePool.Bounds[3] = height - 10.0f;
        m_choicePool.Object = object;
        return true;
    }
    KIC_TEMPLATE_OBJECT bound;
    bound.Bounds[0] = left;
    bound.Bounds[1] = top;
    bound.Bounds[2] = width;
    bound.Bounds[3] = height;
    bound.Object = object;
    bool matched = false;
    for (uint32_t t = 0; t < m_topics.GetCount(); ++t) {
        KIC_TOPIC_DATA topic = m_topics.GetAt(t);
        bool changed = false;
        for (uint32_t c = 0; c < topic.Categories.GetCount(); ++c) {
            KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
            if (category.CaptionObjectIndex == index) category.CaptionObject = bound;
            else if (category.AreaObjectIndex == index) category.AreaObject = bound;
            else continue;
            topic.Categories.SetAt(c, category);
            changed = matched = true;
        }
        if (changed) m_topics.SetAt(t, topic);
    }
    return matched;
}
