#include "kdk/KDKXML.h"

#include <string>
#include <string_view>
#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSIO.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSSystem.h"

namespace {

constexpr uint32_t kReadWriteCreate = KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE;
constexpr int32_t kMachineOrder = -1;
constexpr char16_t kDeclaration[] = u"<?xml version=\"1.0\" ?>";

// Hands the reference held by `p` over to the caller through `out`.
template <class T>
void HandOut(KDKPtr<T>& p, T** out)
{
    *out = p.Get();
    if (*out != nullptr) (*out)->AddRef();
    p.Release();
}

// The children of a node, attributes included, in document order.
class ChildWalk {
public:
    explicit ChildWalk(KOSXMLNode* node)
    {
        if (node->GetChildNodes(&m_list, true) && m_list.IsValid()) m_list->GetEnumeration(&m_items);
    }
    // Borrowed: valid while the walk lasts.
    KOSXMLNode* Next()
    {
        if (!m_items.IsValid() || !m_items->HasMoreElements()) return nullptr;
        KOSInterface* item = nullptr;
        if (!m_items->GetNextElement(&item)) return nullptr;
        return static_cast<KOSXMLNode*>(item);
    }

private:
    KDKPtr<KOSList> m_list;
    KDKPtr<KOSEnumeration> m_items;
};

// The node as an element (one reference), or null when it is another kind.
KDKPtr<KOSXMLElement> AsElement(KOSXMLNode* node)
{
    KDKPtr<KOSXMLElement> element;
    if (node->GetNodeType() == KOS_XML_ELEMENT_NODE)
        node->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element));
    return element;
}

bool HasTagName(KOSXMLElement* element, const char16_t* name)
{
    KDKPtr<KOSString> tag;
    if (!element->GetTagName(&tag) || !tag.IsValid()) return false;
    const char16_t* text = tag->GetBuffer();
    return std::u16string_view(text != nullptr ? text : u"") == std::u16string_view(name != nullptr ? name : u"");
}

// A new memory stream open for reading and writing, or null.
KDKPtr<KOSIO> OpenMemoryStream()
{
    KDKPtr<KOSIO> stream;
    if (!KDKIOFactory->CreateMemoryIO(&stream) || !stream.IsValid() || !stream->Open(nullptr, kReadWriteCreate))
        stream.Release();
    return stream;
}

} // namespace

bool KDKXMLGetChildElements(KOSXMLNode* node, const char16_t* name, KOSList** out)
{
    *out = nullptr;
    KDKPtr<KOSList> list;
    if (node == nullptr || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list) || !list.IsValid())
        return false;
    bool added = false;
    ChildWalk children(node);
    while (KOSXMLNode* child = children.Next()) {
        KDKPtr<KOSXMLElement> element = AsElement(child);
        if (!element.IsValid() || (name != nullptr && !HasTagName(element.Get(), name))) continue;
        list->AddTail(element.Get());
        added = true;
    }
    HandOut(list, out);
    return added;
}

bool KDKXMLGetChildElement(KOSXMLNode* node, const char16_t* name, KOSXMLElement** out)
{
    *out = nullptr;
    if (node == nullptr) return false;
    ChildWalk children(node);
    while (KOSXMLNode* child = children.Next()) {
        KDKPtr<KOSXMLElement> element = AsElement(child);
        if (element.IsValid() && HasTagName(element.Get(), name)) {
            HandOut(element, out);
            return true;
        }
    }
    return false;
}

bool KDKXMLGetText(KOSXMLNode* node, KOSString** out)
{
    *out = nullptr;
    if (node == nullptr) return false;
    ChildWalk children(node);
    while (KOSXMLNode* child = children.Next()) {
        if (child->GetNodeType() != KOS_XML_TEXT_NODE) continue;
        KDKPtr<KOSXMLCharacterData> text;
        if (!child->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(&text)) || !text.IsValid())
            return false;
        KDKPtr<KOSString> data;
        if (!text->GetData(&data) || !data.IsValid()) return false;
        HandOut(data, out);
        return true;
    }
    return false;
}

bool KDKXMLFindElement(KOSXMLNode* node, const char16_t* name, KOSXMLElement** out)
{
    *out = nullptr;
    if (node == nullptr) return false;
    // Depth-first in document order with a stack of child walks rather than recursion, so that
    // a deeply nested document cannot exhaust the call stack.
    std::vector<ChildWalk> walks;
    walks.emplace_back(node);
    while (!walks.empty()) {
        KOSXMLNode* child = walks.back().Next();
        if (child == nullptr) {
            walks.pop_back();
            continue;
        }
        KDKPtr<KOSXMLElement> element = AsElement(child);
        if (!element.IsValid()) continue;
        if (HasTagName(element.Get(), name)) {
            HandOut(element, out);
            return true;
        }
        walks.emplace_back(child);
    }
    return false;
}

bool KDKXMLToString(KOSXMLDocument* document, KOSString** out)
{
    *out = nullptr;
    if (document == nullptr || !KDKIOFactory.IsValid() || !KDKSystem.IsValid() || !KDKObjectFactory.IsValid())
        return false;
    KDKPtr<KOSIO> stream = OpenMemoryStream();
    if (!stream.IsValid() || !document->Save(stream.Get())) return false;
    uint32_t size = 0;
    if (!stream->SetPosition(0) || !stream->GetSize(&size)) return false;

    std::vector<char16_t> saved(size / 2 + 1, u'\0');
    uint32_t done = 0;
    if (size / 2 != 0 && (!stream->Read(saved.data(), 2, size / 2, &done) || done != size / 2)) return false;

    // Everything after the declaration and the line break that ends it.
    const std::u16string_view whole(saved.data());
    const size_t declarationEnd = whole.find(u'>');
    if (declarationEnd == std::u16string_view::npos) return false;
    const size_t start = whole.find_first_not_of(u"\r\n", declarationEnd + 1);
    if (start == std::u16string_view::npos) return false;

    const char16_t* rest = saved.data() + start;
    const uint32_t length = KDKSystem->FromUTF16(nullptr, rest, kMachineOrder);
    std::vector<char16_t> text(length + 1, u'\0');
    KDKSystem->FromUTF16(text.data(), rest, kMachineOrder);
    KDKPtr<KOSString> result;
    if (!KDKObjectFactory->CreateString(text.data(), &result) || !result.IsValid()) return false;
    HandOut(result, out);
    return true;
}

bool KDKXMLFromString(const char16_t* text, KOSXMLDocument** out)
{
    *out = nullptr;
    if (text == nullptr || !KDKIOFactory.IsValid() || !KDKSystem.IsValid() || !KDKXMLFactory.IsValid())
        return false;

    // The parser tells UTF-16 from the leading "<?" of a declaration.
    std::u16string source(text);
    if (source.find(u"<?xml") == std::u16string::npos) source.insert(0, kDeclaration);

    const uint32_t length = KDKSystem->ToUTF16(nullptr, source.c_str(), kMachineOrder);
    if (length == 0) return false;
    std::vector<char16_t> units(length + 1, u'\0');
    KDKSystem->ToUTF16(units.data(), source.c_str(), kMachineOrder);

    KDKPtr<KOSIO> stream = OpenMemoryStream();
    if (!stream.IsValid() || !stream->Write(units.data(), 2, length, nullptr) || !stream->SetPosition(0)) return false;

    KDKPtr<KOSXMLDocument> document;
    if (!KDKXMLFactory->CreateDocument(&document) || !document.IsValid() || !document->Load(stream.Get())) return false;
    HandOut(document, out);
    return true;
}

std::vector<KDKPtr<KOSXMLElement>> KDKXMLChildElementList(KOSXMLNode* node)
{
    std::vector<KDKPtr<KOSXMLElement>> elements;
    if (node == nullptr) return elements;
    ChildWalk children(node);
    while (KOSXMLNode* child = children.Next())
        if (KDKPtr<KOSXMLElement> element = AsElement(child); element.IsValid()) elements.push_back(element);
    return elements;
}

std::u16string KDKXMLTagName(KOSXMLElement* element)
{
    KDKPtr<KOSString> tag;
    return element != nullptr && element->GetTagName(&tag) && tag.IsValid() ? std::u16string(tag->GetBuffer())
                                                                           : std::u16string();
}

bool KDKXMLGetAttribute(KOSXMLElement* element, const char16_t* name, std::u16string& out)
{
    KDKPtr<KOSString> value;
    if (element == nullptr || !element->GetAttribute(name, &value) || !value.IsValid()) return false;
    out = value->GetBuffer();
    return true;
}

bool KDKFindResourceString(KOSXMLNode* document, const char16_t* name, KOSString** out)
{
    *out = nullptr;
    if (name == nullptr || !KDKObjectFactory.IsValid()) return false;
    KDKPtr<KOSXMLElement> resource, table;
    if (!KDKXMLGetChildElement(document, u"RESOURCE", &resource) ||
        !KDKXMLGetChildElement(resource.Get(), u"STRINGTABLE", &table))
        return false;
    for (const KDKPtr<KOSXMLElement>& element : KDKXMLChildElementList(table.Get())) {
        std::u16string value;
        if (KDKXMLTagName(element.Get()) != u"STRING" || !KDKXMLGetAttribute(element.Get(), u"NAME", value) ||
            value != name)
            continue;
        if (KDKXMLGetText(element.Get(), out)) return true;
        return KDKObjectFactory->CreateString(u"", out) && *out != nullptr;
    }
    return false;
}
