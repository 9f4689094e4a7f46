#include "kdk/KDKLocaleXMLDocument.h"

#include <new>
#include <utility>

#include "KDKServiceUtil.h"
#include "kdk/KDKLocaleIO.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSSystem.h"

// Documents are outside input and may be nested to any depth, so every walk below keeps its own
// stack instead of recursing.

namespace {

constexpr char16_t kLocaleTag[] = u"LOCALE";
constexpr char16_t kLocaleCode[] = u"LOCALE_CODE";
constexpr char16_t kOSTag[] = u"OS";
constexpr char16_t kOSCode[] = u"OS_CODE";

using NodeList = std::vector<KDKPtr<KOSXMLNode>>;

// The children of `node` in order, attributes included.
NodeList Children(KOSXMLNode* node)
{
    NodeList result;
    KDKPtr<KOSList> list;
    if (!node->GetChildNodes(&list, false) || !list.IsValid()) return result;
    KOSInterface* item = nullptr;
    while (list->TakeHead(&item)) {
        KDKPtr<KOSXMLNode> child;
        child.Attach(static_cast<KOSXMLNode*>(item));
        result.push_back(child);
    }
    return result;
}

KDKPtr<KOSXMLElement> AsElement(KOSXMLNode* node)
{
    KDKPtr<KOSXMLElement> element;
    if (node != nullptr && node->GetNodeType() == KOS_XML_ELEMENT_NODE)
        node->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element));
    return element;
}

std::u16string Take(KOSString* text)
{
    std::u16string result;
    if (text != nullptr) {
        result = text->GetBuffer();
        text->Release();
    }
    return result;
}

// The tag of an element or the name of an attribute; empty for other nodes.
std::u16string NameOf(KOSXMLNode* node)
{
    KOSString* name = nullptr;
    if (node->GetNodeType() == KOS_XML_ELEMENT_NODE) {
        if (KDKPtr<KOSXMLElement> element = AsElement(node); element.IsValid()) element->GetTagName(&name);
    } else if (node->GetNodeType() == KOS_XML_ATTRIBUTE_NODE) {
        KDKPtr<KOSXMLAttribute> attribute;
        if (node->QueryInterface(&IID_KOSXMLAttribute, reinterpret_cast<void**>(&attribute)))
            attribute->GetName(&name);
    }
    return Take(name);
}

bool IsElementNamed(KOSXMLNode* node, const char16_t* tag)
{
    return node->GetNodeType() == KOS_XML_ELEMENT_NODE && NameOf(node) == tag;
}

bool GetAttribute(KOSXMLNode* node, const char16_t* name, std::u16string& value)
{
    KDKPtr<KOSXMLElement> element = AsElement(node);
    KOSString* text = nullptr;
    if (!element.IsValid() || !element->GetAttribute(name, &text)) return false;
    value = Take(text);
    return true;
}

NodeList ElementChildren(KOSXMLNode* node)
{
    NodeList result;
    for (KDKPtr<KOSXMLNode>& child : Children(node))
        if (child->GetNodeType() == KOS_XML_ELEMENT_NODE) result.push_back(child);
    return result;
}

// The element children that give a tree its shape: every element but the LOCALE variants.
NodeList ShapeChildren(KOSXMLNode* node)
{
    NodeList result;
    for (KDKPtr<KOSXMLNode>& child : Children(node))
        if (child->GetNodeType() == KOS_XML_ELEMENT_NODE && NameOf(child.Get()) != kLocaleTag) result.push_back(child);
    return result;
}

// Moves the children of `from` into `parent` right after `from`, in order. True when one of
// them is an element with the tag `tag`.
bool MoveChildrenAfter(KOSXMLNode* parent, KOSXMLNode* from, const char16_t* tag)
{
    bool movedVariant = false;
    KDKPtr<KOSXMLNode> place(from);
    for (KDKPtr<KOSXMLNode>& child : Children(from)) {
        if (!parent->InsertAfter(child.Get(), place.Get())) continue;
        if (IsElementNamed(child.Get(), tag)) movedVariant = true;
        place = child;
    }
    return movedVariant;
}

// Two trees have the same shape when their nodes pair up by kind, elements also by tag, and
// elements and documents have as many shape children, pairing up in order.
bool SameShape(KOSXMLNode* a, KOSXMLNode* b)
{
    std::vector<std::pair<KDKPtr<KOSXMLNode>, KDKPtr<KOSXMLNode>>> pending;
    pending.emplace_back(a, b);
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        const uint32_t kind = x->GetNodeType();
        if (kind != y->GetNodeType()) return false;
        if (kind == KOS_XML_ELEMENT_NODE && NameOf(x.Get()) != NameOf(y.Get())) return false;
        if (kind != KOS_XML_ELEMENT_NODE && kind != KOS_XML_DOCUMENT_NODE) continue;
        NodeList xs = ShapeChildren(x.Get());
        NodeList ys = ShapeChildren(y.Get());
        if (xs.size() != ys.size()) return false;
        for (size_t i = 0; i < xs.size(); ++i) pending.emplace_back(xs[i], ys[i]);
    }
    return true;
}

template <class T>
void ReleaseField(T*& p)
{
    if (p != nullptr) p->Release();
    p = nullptr;
}

} // namespace

KDKLocaleXMLDocument::KDKLocaleXMLDocument(uint32_t flags, KOSRoot* root, const char16_t* locale) : m_flags(flags)
{
    if (root != nullptr) {
        root->AddRef();
        m_root = root;
        m_system = KDKGetServiceAs<KOSSystem>(root, IID_KOSSystem);
        m_xmlFactory = KDKGetServiceAs<KOSXMLFactory>(root, IID_KOSXMLFactory);
    }
    if (locale != nullptr) {
        m_locale = locale;
    } else if (m_system != nullptr) {
        KOSString* current = nullptr;
        if (m_system->GetLocale(&current)) m_locale = Take(current);
    }
    m_language = m_locale.substr(0, m_locale.find(u'_'));
    if (m_xmlFactory != nullptr && !m_xmlFactory->CreateDocument(&m_inner)) m_inner = nullptr;
}

KDKLocaleXMLDocument::~KDKLocaleXMLDocument()
{
    ReleaseField(m_inner);
    ReleaseField(m_xmlFactory);
    ReleaseField(m_system);
    ReleaseField(m_root);
}

uint32_t KDKLocaleXMLDocument::Release()
{
    const int32_t count = --m_refCount;
    if (count == 0) delete this;
    return static_cast<uint32_t>(count);
}

bool KDKLocaleXMLDocument::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KDKLocaleXMLDocument) {
        *out = this;
    } else if (*id == IID_KOSXMLDocument || *id == IID_KOSXMLNode || *id == IID_KOSObject || *id == IID_KOSInterface) {
        *out = static_cast<KOSXMLDocument*>(this);
    } else {
        return false;
    }
    AddRef();
    return true;
}

void KDKLocaleXMLDocument::AddLocalizedContent(const char16_t* elementName, uint32_t nodeType, const char16_t* name)
{
    if (elementName == nullptr) return;
    m_rules[elementName].push_back(Rule{nodeType, name != nullptr ? name : u"", name != nullptr});
}

// ---- KOSObject -------------------------------------------------------------------------------

bool KDKLocaleXMLDocument::Clone(KOSObject** out)
{
    *out = nullptr;
    if (m_inner == nullptr) return false;
    KDKPtr<KOSObject> copy;
    KDKPtr<KOSXMLDocument> inner;
    if (!m_inner->Clone(&copy) || !copy->QueryInterface(&IID_KOSXMLDocument, reinterpret_cast<void**>(&inner)))
        return false;
    KDKLocaleXMLDocument* clone =
        new (std::nothrow) KDKLocaleXMLDocument(m_flags, m_root, m_locale.empty() ? nullptr : m_locale.c_str());
    if (clone == nullptr) return false;
    ReleaseField(clone->m_inner);
    clone->m_inner = inner.Get();
    clone->m_inner->AddRef();
    *out = clone;
    return true;
}

int32_t KDKLocaleXMLDocument::Compare(KOSObject* other)
{
    if (other == static_cast<KOSObject*>(this)) return 0;
    KDKLocaleXMLDocument* document = nullptr;
    if (other != nullptr && other->QueryInterface(&IID_KDKLocaleXMLDocument, reinterpret_cast<void**>(&document))) {
        int32_t order = 0;
        if (m_inner != nullptr && document->m_inner != nullptr) order = m_inner->Compare(document->m_inner);
        document->Release();
        return order;
    }
    const auto mine = reinterpret_cast<uintptr_t>(static_cast<KOSObject*>(this));
    const auto theirs = reinterpret_cast<uintptr_t>(other);
    return mine < theirs ? -1 : (mine > theirs ? 1 : 0);
}

// ---- KOSXMLNode, forwarded -------------------------------------------------------------------

namespace {
template <class T>
bool Missing(T** out)
{
    *out = nullptr;
    return false;
}
} // namespace

bool KDKLocaleXMLDocument::GetParentNode(KOSXMLNode** out) { return m_inner ? m_inner->GetParentNode(out) : Missing(out); }
bool KDKLocaleXMLDocument::GetChildNodes(KOSList** out, bool flag)
{
    return m_inner ? m_inner->GetChildNodes(out, flag) : Missing(out);
}
bool KDKLocaleXMLDocument::GetFirstChild(KOSXMLNode** out) { return m_inner ? m_inner->GetFirstChild(out) : Missing(out); }
bool KDKLocaleXMLDocument::GetLastChild(KOSXMLNode** out) { return m_inner ? m_inner->GetLastChild(out) : Missing(out); }
bool KDKLocaleXMLDocument::GetPreviousSibling(KOSXMLNode** out)
{
    return m_inner ? m_inner->GetPreviousSibling(out) : Missing(out);
}
bool KDKLocaleXMLDocument::GetNextSibling(KOSXMLNode** out) { return m_inner ? m_inner->GetNextSibling(out) : Missing(out); }
bool KDKLocaleXMLDocument::GetAttributeNodes(KOSList** out, bool flag)
{
    return m_inner ? m_inner->GetAttributeNodes(out, flag) : Missing(out);
}
bool KDKLocaleXMLDocument::AppendChild(KOSXMLNode* child) { return m_inner && m_inner->AppendChild(child); }
bool KDKLocaleXMLDocument::HasChildNodes() { return m_inner && m_inner->HasChildNodes(); }
bool KDKLocaleXMLDocument::InsertBefore(KOSXMLNode* newChild, KOSXMLNode* refChild)
{
    return m_inner && m_inner->InsertBefore(newChild, refChild);
}
bool KDKLocaleXMLDocument::InsertAfter(KOSXMLNode* newChild, KOSXMLNode* refChild)
{
    return m_inner && m_inner->InsertAfter(newChild, refChild);
}
bool KDKLocaleXMLDocument::RemoveChild(KOSXMLNode* child) { return m_inner && m_inner->RemoveChild(child); }
bool KDKLocaleXMLDocument::ReplaceChild(KOSXMLNode* newChild, KOSXMLNode* oldChild)
{
    return m_inner && m_inner->ReplaceChild(newChild, oldChild);
}
bool KDKLocaleXMLDocument::GetDocumentElement(KOSXMLElement** out)
{
    return m_inner ? m_inner->GetDocumentElement(out) : Missing(out);
}

// ---- Loading: resolution of the variants ------------------------------------------------------

int KDKLocaleXMLDocument::Score(const std::u16string& code) const
{
    if (code == m_locale) return 4;
    if (code == m_language) return 3;
    if (code.find(m_language + u'_') != std::u16string::npos) return 2;
    if (code == u"en_us") return 1;
    return 0;
}

void KDKLocaleXMLDocument::Resolve(KOSXMLNode* top, Variant kind)
{
    const char16_t* tag = kind == Variant::Locale ? kLocaleTag : kOSTag;
    NodeList pending{KDKPtr<KOSXMLNode>(top)};
    while (!pending.empty()) {
        KDKPtr<KOSXMLNode> element = pending.back();
        pending.pop_back();
        // Until no variant brings in further variants of the same kind.
        for (bool again = true; again;) {
            again = false;
            NodeList variants;
            KDKPtr<KOSXMLNode> chosen;
            int chosenScore = -1;
            for (KDKPtr<KOSXMLNode>& child : Children(element.Get())) {
                if (!IsElementNamed(child.Get(), tag)) continue;
                variants.push_back(child);
                std::u16string code;
                if (kind == Variant::Locale) {
                    if (!GetAttribute(child.Get(), kLocaleCode, code)) continue;
                    const int score = Score(code);
                    if (!chosen.IsValid() || score > chosenScore) {
                        chosen = child;
                        chosenScore = score;
                    }
                } else if (GetAttribute(child.Get(), kOSCode, code) && code.find(KDK_OS_CODE) != std::u16string::npos) {
                    AsElement(child.Get())->RemoveAttribute(kOSCode);
                    if (MoveChildrenAfter(element.Get(), child.Get(), tag)) again = true;
                }
            }
            if (chosen.IsValid()) {
                AsElement(chosen.Get())->RemoveAttribute(kLocaleCode);
                if (MoveChildrenAfter(element.Get(), chosen.Get(), tag)) again = true;
            }
            for (KDKPtr<KOSXMLNode>& variant : variants) element->RemoveChild(variant.Get());
        }
        // Every element child as it stands now, those brought in by a variant included.
        for (KDKPtr<KOSXMLNode>& child : ElementChildren(element.Get())) pending.push_back(child);
    }
}

bool KDKLocaleXMLDocument::Load(KOSIO* stream)
{
    if (m_inner == nullptr || !m_inner->Load(stream)) return false;
    if ((m_flags & kResolveLocale) != 0) Resolve(m_inner, Variant::Locale);
    if ((m_flags & kResolveOS) != 0) Resolve(m_inner, Variant::OS);
    return true;
}

// ---- Saving: wrapping and merging ------------------------------------------------------------

bool KDKLocaleXMLDocument::Matches(KOSXMLNode* child, const std::vector<Rule>& rules) const
{
    const uint32_t kind = child->GetNodeType();
    for (const Rule& rule : rules) {
        if (rule.nodeType != kind) continue;
        const bool named = kind == KOS_XML_ELEMENT_NODE || kind == KOS_XML_ATTRIBUTE_NODE;
        if (named && rule.hasName && NameOf(child) != rule.name) continue;
        return true;
    }
    return false;
}

void KDKLocaleXMLDocument::Wrap(KOSXMLNode* top)
{
    NodeList pending{KDKPtr<KOSXMLNode>(top)};
    while (!pending.empty()) {
        KDKPtr<KOSXMLNode> node = pending.back();
        pending.pop_back();
        for (KDKPtr<KOSXMLNode>& element : ElementChildren(node.Get())) {
            auto rules = m_rules.find(NameOf(element.Get()));
            if (rules == m_rules.end()) continue;
            KDKPtr<KOSXMLElement> variant;
            if (!m_xmlFactory->CreateElement(kLocaleTag, &variant) ||
                !variant->SetAttribute(kLocaleCode, m_locale.c_str()))
                continue;
            bool moved = false;
            for (KDKPtr<KOSXMLNode>& child : Children(element.Get()))
                if (Matches(child.Get(), rules->second) && variant->AppendChild(child.Get())) moved = true;
            if (moved) element->AppendChild(variant.Get());
        }
        for (KDKPtr<KOSXMLNode>& element : ElementChildren(node.Get())) pending.push_back(element);
    }
}

void KDKLocaleXMLDocument::Merge(KOSXMLNode* current, KOSXMLNode* previous)
{
    std::vector<std::pair<KDKPtr<KOSXMLNode>, KDKPtr<KOSXMLNode>>> pending;
    pending.emplace_back(current, previous);
    while (!pending.empty()) {
        auto [now, before] = pending.back();
        pending.pop_back();
        if (now->GetNodeType() == KOS_XML_ELEMENT_NODE && m_rules.count(NameOf(now.Get())) != 0) {
            for (KDKPtr<KOSXMLNode>& variant : Children(before.Get())) {
                if (!IsElementNamed(variant.Get(), kLocaleTag)) continue;
                std::u16string code;
                if (GetAttribute(variant.Get(), kLocaleCode, code) && code == m_locale) continue;
                KDKPtr<KOSObject> copy;
                KDKPtr<KOSXMLNode> node;
                if (variant->Clone(&copy) && copy->QueryInterface(&IID_KOSXMLNode, reinterpret_cast<void**>(&node)))
                    now->AppendChild(node.Get());
            }
        }
        NodeList nows = ShapeChildren(now.Get());
        NodeList befores = ShapeChildren(before.Get());
        for (size_t i = 0; i < nows.size() && i < befores.size(); ++i) pending.emplace_back(nows[i], befores[i]);
    }
}

KOSXMLDocument* KDKLocaleXMLDocument::LoadPreviousVersion(KOSIO* stream)
{
    KDKPtr<KDKLocaleIO> target;
    if (stream == nullptr || !stream->QueryInterface(&IID_KDKLocaleIO, reinterpret_cast<void**>(&target)) ||
        target->GetPreviousPath().empty())
        return nullptr;
    const bool atEntry = target->IsZip() && !target->GetEntryName().empty();
    KDKPtr<KDKLocaleIO> old;
    if (!(atEntry ? KDKCreateLocaleZipIO(m_root, &old) : KDKCreateLocaleIO(m_root, &old))) return nullptr;
    KOSXMLDocument* document = nullptr;
    if (old->Open(target->GetPreviousPath().c_str(), KOS_IO_READ)) {
        if ((!atEntry || old->OpenEntry(target->GetEntryName().c_str())) && m_xmlFactory->CreateDocument(&document) &&
            !document->Load(old.Get()))
            ReleaseField(document);
        old->Close();
    }
    return document;
}

bool KDKLocaleXMLDocument::Save(KOSIO* stream)
{
    if (m_inner == nullptr) return false;
    if ((m_flags & kMergeOnSave) != 0 && m_xmlFactory != nullptr) {
        Wrap(m_inner);
        if (KOSXMLDocument* previous = LoadPreviousVersion(stream)) {
            if (SameShape(m_inner, previous)) Merge(m_inner, previous);
            previous->Release();
        }
    }
    const bool saved = m_inner->Save(stream);
    KDKPtr<KDKLocaleIO> target;
    // A stream that replaces a file keeps the old one when the new content is not whole.
    if (!saved && stream != nullptr && stream->QueryInterface(&IID_KDKLocaleIO, reinterpret_cast<void**>(&target)))
        target->Discard();
    return saved;
}

bool KDKCreateLocaleXMLDocument(KOSRoot* root, KDKLocaleXMLDocument** out)
{
    *out = nullptr;
    KDKLocaleXMLDocument* document =
        new (std::nothrow) KDKLocaleXMLDocument(KDKLocaleXMLDocument::kAllFeatures, root, nullptr);
    if (document == nullptr) return false;
    if (!document->IsUsable() || document->GetLocale().empty()) {
        document->Release();
        return false;
    }
    *out = document;
    return true;
}
