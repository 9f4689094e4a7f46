#include "KOSXMLNodeCoreImpl.h"

#include <new>

#include "KOSListImpl.h"
#include "KOSRefCounted.h"
#include "KOSStringImpl.h"
#include "KOSXMLAttributeImpl.h"
#include "KOSXMLCharacterDataImpl.h"
#include "KOSXMLDocumentImpl.h"
#include "KOSXMLElementImpl.h"
#include "KOSXMLProcessingInstructionImpl.h"

namespace {

int32_t CompareText(const std::u16string& a, const std::u16string& b)
{
    int c = a.compare(b); // ordinal over unsigned 16-bit units, a prefix first
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

KOSXMLNodeCoreImpl* KOSXMLNodeCoreImpl::FromNode(KOSXMLNode* node)
{
    return dynamic_cast<KOSXMLNodeCoreImpl*>(node);
}

bool KOSXMLNodeCoreImpl::Accepts(uint32_t parentKind, uint32_t childKind)
{
    switch (parentKind) {
    case KOS_XML_DOCUMENT_NODE:
        return childKind == KOS_XML_ELEMENT_NODE || childKind == KOS_XML_COMMENT_NODE;
    case KOS_XML_ELEMENT_NODE:
        return childKind >= KOS_XML_ELEMENT_NODE && childKind <= KOS_XML_CDATA_SECTION_NODE;
    default:
        return false;
    }
}

bool KOSXMLNodeCoreImpl::HandOutText(std::u16string_view text, KOSString** out)
{
    try {
        *out = new KOSStringImpl(std::u16string(text));
    } catch (const std::bad_alloc&) {
        *out = nullptr;
    }
    return *out != nullptr;
}

bool KOSXMLNodeCoreImpl::HandOutNode(KOSXMLNodeCoreImpl* node, KOSXMLNode** out)
{
    if (node == nullptr) {
        *out = nullptr;
        return false;
    }
    node->AddRefNode();
    *out = node->m_owner;
    return true;
}

uint32_t KOSXMLNodeCoreImpl::ReleaseNode()
{
    assert(m_refCount > 0 && "Release on a destroyed node");
    int32_t n = --m_refCount;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

KOSXMLNodeCoreImpl::~KOSXMLNodeCoreImpl()
{
    assert(m_parent == nullptr && "a linked node is held by its parent");
    RemoveAllChildren();
}

void KOSXMLNodeCoreImpl::RemoveAllChildren()
{
    // Nodes whose last reference goes are chained through their next-sibling link and freed in
    // this loop rather than by nested destructors, so that the depth of a tree never reaches the
    // machine stack.
    KOSXMLNodeCoreImpl* dead = nullptr;
    auto letChildrenGo = [&dead](KOSXMLNodeCoreImpl* parent) {
        KOSXMLNodeCoreImpl* child = parent->m_firstChild;
        parent->m_firstChild = parent->m_lastChild = nullptr;
        parent->m_childCount = parent->m_attributeCount = 0;
        while (child != nullptr) {
            KOSXMLNodeCoreImpl* next = child->m_nextSibling;
            child->m_parent = child->m_previousSibling = child->m_nextSibling = nullptr;
            assert(child->m_refCount > 0);
            if (--child->m_refCount == 0) {
                child->m_nextSibling = dead;
                dead = child;
            }
            child = next;
        }
    };
    letChildrenGo(this);
    while (dead != nullptr) {
        KOSXMLNodeCoreImpl* node = dead;
        dead = node->m_nextSibling;
        node->m_nextSibling = nullptr;
        letChildrenGo(node);
        delete node; // childless by now
    }
}

KOSXMLNodeCoreImpl* KOSXMLNodeCoreImpl::Insertable(KOSXMLNodeCoreImpl* child)
{
    if (child == nullptr || !Accepts(m_nodeType, child->m_nodeType)) return nullptr;
    // A node below itself would make a cycle that could be neither walked nor freed. Only a
    // node with children can be an ancestor, so building a tree from new nodes stays O(1) per
    // node at any depth.
    if (child == this) return nullptr;
    if (child->m_firstChild != nullptr) {
        for (KOSXMLNodeCoreImpl* p = m_parent; p != nullptr; p = p->m_parent)
            if (p == child) return nullptr;
    }
    return child;
}

void KOSXMLNodeCoreImpl::TakeForMove(KOSXMLNodeCoreImpl* child)
{
    if (child->m_parent != nullptr)
        child->m_parent->Unlink(child);
    else
        child->AddRefNode();
}

void KOSXMLNodeCoreImpl::CountIn(KOSXMLNodeCoreImpl* child)
{
    child->m_parent = this;
    ++m_childCount;
    if (child->m_nodeType == KOS_XML_ATTRIBUTE_NODE) ++m_attributeCount;
}

void KOSXMLNodeCoreImpl::AdoptLast(KOSXMLNodeCoreImpl* child)
{
    child->m_previousSibling = m_lastChild;
    child->m_nextSibling = nullptr;
    if (m_lastChild != nullptr)
        m_lastChild->m_nextSibling = child;
    else
        m_firstChild = child;
    m_lastChild = child;
    CountIn(child);
}

void KOSXMLNodeCoreImpl::AdoptBefore(KOSXMLNodeCoreImpl* child, KOSXMLNodeCoreImpl* ref)
{
    KOSXMLNodeCoreImpl* before = ref->m_previousSibling;
    child->m_previousSibling = before;
    child->m_nextSibling = ref;
    if (before != nullptr)
        before->m_nextSibling = child;
    else
        m_firstChild = child;
    ref->m_previousSibling = child;
    CountIn(child);
}

void KOSXMLNodeCoreImpl::AdoptAfter(KOSXMLNodeCoreImpl* child, KOSXMLNodeCoreImpl* ref)
{
    KOSXMLNodeCoreImpl* after = ref->m_nextSibling;
    child->m_previousSibling = ref;
    child->m_nextSibling = after;
    if (after != nullptr)
        after->m_previousSibling = child;
    else
        m_lastChild = child;
    ref->m_nextSibling = child;
    CountIn(child);
}

void KOSXMLNodeCoreImpl::Unlink(KOSXMLNodeCoreImpl* child)
{
    assert(child->m_parent == this);
    KOSXMLNodeCoreImpl* before = child->m_previousSibling;
    KOSXMLNodeCoreImpl* after = child->m_nextSibling;
    if (before != nullptr)
        before->m_nextSibling = after;
    else
        m_firstChild = after;
    if (after != nullptr)
        after->m_previousSibling = before;
    else
        m_lastChild = before;
    child->m_parent = child->m_previousSibling = child->m_nextSibling = nullptr;
    --m_childCount;
    if (child->m_nodeType == KOS_XML_ATTRIBUTE_NODE) --m_attributeCount;
}

bool KOSXMLNodeCoreImpl::AppendNode(KOSXMLNodeCoreImpl* child)
{
    if (Insertable(child) == nullptr) return false;
    TakeForMove(child);
    AdoptLast(child);
    return true;
}

bool KOSXMLNodeCoreImpl::CoreInsertBefore(KOSXMLNode* newChild, KOSXMLNode* refChild)
{
    KOSXMLNodeCoreImpl* child = Insertable(FromNode(newChild));
    KOSXMLNodeCoreImpl* ref = FromNode(refChild);
    if (child == nullptr || ref == nullptr || ref == child || ref->m_parent != this) return false;
    TakeForMove(child);
    AdoptBefore(child, ref);
    return true;
}

bool KOSXMLNodeCoreImpl::CoreInsertAfter(KOSXMLNode* newChild, KOSXMLNode* refChild)
{
    KOSXMLNodeCoreImpl* child = Insertable(FromNode(newChild));
    KOSXMLNodeCoreImpl* ref = FromNode(refChild);
    if (child == nullptr || ref == nullptr || ref == child || ref->m_parent != this) return false;
    TakeForMove(child);
    AdoptAfter(child, ref);
    return true;
}

bool KOSXMLNodeCoreImpl::CoreRemoveChild(KOSXMLNode* child)
{
    if (child == nullptr) return false;
    KOSXMLNodeCoreImpl* node = FromNode(child);
    if (node != nullptr && node->m_parent == this) {
        Unlink(node);
        node->ReleaseNode();
    }
    return true;
}

bool KOSXMLNodeCoreImpl::CoreReplaceChild(KOSXMLNode* newChild, KOSXMLNode* oldChild)
{
    if (newChild == nullptr || oldChild == nullptr) return false;
    return CoreInsertAfter(newChild, oldChild) && CoreRemoveChild(oldChild);
}

bool KOSXMLNodeCoreImpl::CoreGetChildNodes(KOSList** out, bool attributesOnly)
{
    KOSListImpl* list = KOSListImpl::Create();
    *out = list;
    if (list == nullptr) return false;
    try {
        uint32_t left = attributesOnly ? m_attributeCount : m_childCount;
        for (KOSXMLNodeCoreImpl* child = m_firstChild; child != nullptr && left != 0; child = child->m_nextSibling) {
            if (attributesOnly && child->m_nodeType != KOS_XML_ATTRIBUTE_NODE) continue;
            list->AddTail(child->m_owner);
            --left;
        }
    } catch (const std::bad_alloc&) {
        list->Release();
        *out = nullptr;
        return false;
    }
    return true;
}

KOSXMLNodeCoreImpl* KOSXMLNodeCoreImpl::CopyWithoutChildren(KOSXMLNodeCoreImpl* node)
{
    switch (node->m_nodeType) {
    case KOS_XML_DOCUMENT_NODE:
        return KOSXMLDocumentImpl::Create();
    case KOS_XML_ELEMENT_NODE:
        return KOSXMLElementImpl::Create(static_cast<KOSXMLElementImpl*>(node)->TagName());
    case KOS_XML_ATTRIBUTE_NODE: {
        auto* a = static_cast<KOSXMLAttributeImpl*>(node);
        return KOSXMLAttributeImpl::Create(a->Name(), a->Value());
    }
    case KOS_XML_PROCESSING_INSTRUCTION_NODE: {
        auto* p = static_cast<KOSXMLProcessingInstructionImpl*>(node);
        return KOSXMLProcessingInstructionImpl::Create(p->Target(), p->Data());
    }
    default:
        return KOSXMLCharacterDataImpl::Create(node->m_nodeType, static_cast<KOSXMLCharacterDataImpl*>(node)->Text());
    }
}

bool KOSXMLNodeCoreImpl::CoreClone(KOSObject** out)
{
    *out = nullptr;
    KOSXMLNodeCoreImpl* top = CopyWithoutChildren(this);
    if (top == nullptr) return false;
    // Pre-order walk of the source; `into` is always the copy of `from`'s parent.
    KOSXMLNodeCoreImpl* from = m_firstChild;
    KOSXMLNodeCoreImpl* into = top;
    while (from != nullptr) {
        KOSXMLNodeCoreImpl* copy = CopyWithoutChildren(from);
        if (copy == nullptr) {
            top->ReleaseNode();
            return false;
        }
        into->AdoptLast(copy);
        if (from->m_firstChild != nullptr) {
            into = copy;
            from = from->m_firstChild;
            continue;
        }
        while (from != this && from->m_nextSibling == nullptr) {
            from = from->m_parent;
            into = into->m_parent;
        }
        from = from == this ? nullptr : from->m_nextSibling;
    }
    *out = top->m_owner;
    return true;
}

int32_t KOSXMLNodeCoreImpl::CompareOwnFields(KOSXMLNodeCoreImpl* a, KOSXMLNodeCoreImpl* b)
{
    if (int32_t c = KOSCompareTypeIds(a->m_owner->GetTypeId(), b->m_owner->GetTypeId())) return c;
    int32_t c = 0;
    switch (a->m_nodeType) {
    case KOS_XML_DOCUMENT_NODE:
        break;
    case KOS_XML_ELEMENT_NODE:
        c = CompareText(static_cast<KOSXMLElementImpl*>(a)->TagName(), static_cast<KOSXMLElementImpl*>(b)->TagName());
        break;
    case KOS_XML_ATTRIBUTE_NODE: {
        auto* x = static_cast<KOSXMLAttributeImpl*>(a);
        auto* y = static_cast<KOSXMLAttributeImpl*>(b);
        if ((c = CompareText(x->Name(), y->Name())) == 0) c = CompareText(x->Value(), y->Value());
        break;
    }
    case KOS_XML_PROCESSING_INSTRUCTION_NODE: {
        auto* x = static_cast<KOSXMLProcessingInstructionImpl*>(a);
        auto* y = static_cast<KOSXMLProcessingInstructionImpl*>(b);
        if ((c = CompareText(x->Target(), y->Target())) == 0) c = CompareText(x->Data(), y->Data());
        break;
    }
    default: // comments, text and CDATA sections share a type id and compare by text alone
        c = CompareText(static_cast<KOSXMLCharacterDataImpl*>(a)->Text(),
                        static_cast<KOSXMLCharacterDataImpl*>(b)->Text());
        break;
    }
    if (c != 0) return c;
    return static_cast<int32_t>(a->m_childCount) - static_cast<int32_t>(b->m_childCount);
}

int32_t KOSXMLNodeCoreImpl::CoreCompare(KOSObject* other)
{
    if (other == static_cast<KOSObject*>(m_owner)) return 0;
    if (int32_t c = KOSCompareTypeIds(m_owner->GetTypeId(), other->GetTypeId())) return c;
    KOSXMLNodeCoreImpl* y = dynamic_cast<KOSXMLNodeCoreImpl*>(other);
    if (y == nullptr) return KOSCompareIdentity(m_owner, other); // another implementation
    // Both trees are walked in step, in pre-order: equal child counts keep the walks aligned,
    // and the first difference decides, as a child-by-child comparison of the lists would.
    KOSXMLNodeCoreImpl* x = this;
    for (;;) {
        if (x != y) {
            if (int32_t c = CompareOwnFields(x, y)) return c;
            if (x->m_firstChild != nullptr) {
                x = x->m_firstChild;
                y = y->m_firstChild;
                continue;
            }
        }
        while (x != this && x->m_nextSibling == nullptr) {
            x = x->m_parent;
            y = y->m_parent;
        }
        if (x == this) return 0;
        x = x->m_nextSibling;
        y = y->m_nextSibling;
    }
}
