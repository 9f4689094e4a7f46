#include "KOSStringTableImpl.h"

#include <new>
#include <string_view>

#include "KOSCoreGlobals.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSRef.h"
#include "KOSStringImpl.h"
#include "kos/KOSXML.h"

namespace {

KOSRef<KOSXMLElement> AsElement(KOSXMLNode* node)
{
    KOSRef<KOSXMLElement> element;
    if (node != nullptr && node->GetNodeType() == KOS_XML_ELEMENT_NODE)
        node->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(element.out()));
    return element;
}

bool HasTag(KOSXMLElement* element, const char16_t* tag)
{
    KOSRef<KOSString> name;
    return element->GetTagName(name.out()) && name->IsEqual(tag);
}

// Calls `visit` for each child of `node` in order, until it answers false.
template <class Visit>
void ForEachChild(KOSXMLNode* node, Visit visit)
{
    KOSRef<KOSXMLNode> child;
    if (!node->GetFirstChild(child.out())) return;
    while (child) {
        if (!visit(child.get())) return;
        KOSRef<KOSXMLNode> next;
        if (!child->GetNextSibling(next.out())) return;
        child = std::move(next);
    }
}

// The first (or, with `last`, the last) child element of `node` with the tag.
KOSRef<KOSXMLElement> ChildElement(KOSXMLNode* node, const char16_t* tag, bool last)
{
    KOSRef<KOSXMLElement> found;
    ForEachChild(node, [&](KOSXMLNode* child) {
        KOSRef<KOSXMLElement> element = AsElement(child);
        if (!element || !HasTag(element.get(), tag)) return true;
        found = std::move(element);
        return last;
    });
    return found;
}

} // namespace

KOSStringTableImpl* KOSStringTableImpl::Build(KOSResource* resource)
{
    KOSRef<KOSXMLDocument> document;
    if (resource == nullptr || !resource->GetResourceDocument(document.out())) return nullptr;
    KOSRef<KOSXMLElement> top;
    if (!document->GetDocumentElement(top.out())) return nullptr;
    KOSRef<KOSXMLElement> tables =
        HasTag(top.get(), u"RESOURCE") ? KOSRef<KOSXMLElement>::Hold(top.get()) : ChildElement(top.get(), u"RESOURCE", true);
    if (!tables) return nullptr;
    KOSRef<KOSXMLElement> table = ChildElement(tables.get(), KOS_RESOURCE_STRINGTABLE, false);
    if (!table) return nullptr;

    // The core's own factory expands; before the core exists (tools, tests) one of our own does,
    // reading the same core tables.
    KOSRef<KOSObjectFactoryImpl> ownFactory;
    KOSObjectFactory* expander = kcore::g_objectFactory;
    if (expander == nullptr) {
        ownFactory.reset(KOSObjectFactoryImpl::Create());
        expander = ownFactory.get();
    }
    KOSRef<KOSStringTableImpl> result(new (std::nothrow) KOSStringTableImpl());
    if (!result || expander == nullptr) return nullptr;

    bool faulty = false;
    bool failed = false;
    ForEachChild(table.get(), [&](KOSXMLNode* child) {
        KOSRef<KOSXMLElement> entry = AsElement(child);
        if (!entry || !HasTag(entry.get(), u"STRING")) return true;
        KOSRef<KOSString> name;
        if (!entry->GetAttribute(u"NAME", name.out())) {
            faulty = true;
            return true;
        }
        ForEachChild(entry.get(), [&](KOSXMLNode* part) {
            if (part->GetNodeType() != KOS_XML_TEXT_NODE) return true;
            KOSRef<KOSXMLCharacterData> text;
            KOSRef<KOSString> data;
            KOSRef<KOSString> expanded;
            if (!part->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(text.out())) ||
                !text->GetData(data.out()) || !expander->ExpandString(data->GetBuffer(), expanded.out())) {
                failed = true;
                return false;
            }
            try {
                result->m_strings.emplace(std::u16string(name->GetBuffer(), name->GetLength()),
                                          std::u16string(expanded->GetBuffer(), expanded->GetLength()));
            } catch (const std::bad_alloc&) {
                failed = true;
                return false;
            }
            return true;
        });
        return !failed;
    });
    if (faulty || failed) return nullptr;
    return result.release();
}

bool KOSStringTableImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSStringTable, IID_KOSResourceProperty, IID_KOSInterface);
}

bool KOSStringTableImpl::GetKind(KOSString** out)
{
    *out = KOSStringImpl::Create(KOS_RESOURCE_STRINGTABLE);
    return *out != nullptr;
}

const char16_t* KOSStringTableImpl::GetString(const char16_t* name)
{
    if (name == nullptr) return nullptr;
    auto found = m_strings.find(std::u16string_view(name));
    return found == m_strings.end() ? nullptr : found->second.c_str();
}
