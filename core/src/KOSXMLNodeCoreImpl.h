// KOSXMLNodeCoreImpl: the part every XML node shares: its count, its kind and its links.
//
// The children of a node form an intrusive doubly linked list through the sibling links, with
// first and last child pointers and counts on the parent; the parent holds one reference on each
// child. Parent and sibling links are plain pointers, cleared whenever a parent lets a child go
// (removal, move, or the parent's destruction), so a node kept by a caller never points at a
// destroyed node. Invariant: a node is in P's child list exactly when its parent link is P.
//
// Tree building, copying, comparing and freeing never recurse, so documents of any depth are safe
// to handle. The reader and writer of documents use the inline accessors and AppendNode directly.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>

#include "kos/KOSXML.h"

class KOSXMLNodeCoreImpl {
public:
    KOSXMLNodeCoreImpl(const KOSXMLNodeCoreImpl&) = delete;
    KOSXMLNodeCoreImpl& operator=(const KOSXMLNodeCoreImpl&) = delete;

    // The shared part of a node made by this library; null for null and for any other
    // implementation of KOSXMLNode.
    static KOSXMLNodeCoreImpl* FromNode(KOSXMLNode* node);
    // Whether a node of kind `parentKind` takes a child of kind `childKind`.
    static bool Accepts(uint32_t parentKind, uint32_t childKind);
    // A text passed in, null taken as the empty text.
    static std::u16string_view TextOf(const char16_t* text)
    {
        return text != nullptr ? std::u16string_view(text) : std::u16string_view();
    }
    // A new KOSString holding `text`, with one reference for the caller; false (out null) when it
    // cannot be allocated.
    static bool HandOutText(std::u16string_view text, KOSString** out);

    // Borrowed views of the node and its links.
    KOSXMLNode* Owner() const { return m_owner; }
    uint32_t Kind() const { return m_nodeType; }
    KOSXMLNodeCoreImpl* Parent() const { return m_parent; }
    KOSXMLNodeCoreImpl* FirstChild() const { return m_firstChild; }
    KOSXMLNodeCoreImpl* LastChild() const { return m_lastChild; }
    KOSXMLNodeCoreImpl* NextSibling() const { return m_nextSibling; }
    KOSXMLNodeCoreImpl* PreviousSibling() const { return m_previousSibling; }
    uint32_t ChildCount() const { return m_childCount; }
    uint32_t AttributeCount() const { return m_attributeCount; }

    uint32_t AddRefNode()
    {
        assert(m_refCount > 0 && "AddRef on a destroyed node");
        return static_cast<uint32_t>(++m_refCount);
    }
    uint32_t ReleaseNode();

    // Appends `child`, moving it when it has a parent. False, nothing changed, when `child` is
    // null, not accepted here, or this node itself or one of its ancestors.
    bool AppendNode(KOSXMLNodeCoreImpl* child);
    // Unlinks and releases every child.
    void RemoveAllChildren();

protected:
    KOSXMLNodeCoreImpl(KOSXMLNode* owner, uint32_t kind) : m_owner(owner), m_nodeType(kind) {}
    virtual ~KOSXMLNodeCoreImpl();

    // The KOSXMLNode operations, for the node classes to forward to.
    bool CoreClone(KOSObject** out);
    int32_t CoreCompare(KOSObject* other);
    bool CoreGetParentNode(KOSXMLNode** out) { return HandOutNode(m_parent, out); }
    bool CoreGetChildNodes(KOSList** out, bool attributesOnly);
    bool CoreGetFirstChild(KOSXMLNode** out) { return HandOutNode(m_firstChild, out); }
    bool CoreGetLastChild(KOSXMLNode** out) { return HandOutNode(m_lastChild, out); }
    bool CoreGetPreviousSibling(KOSXMLNode** out) { return HandOutNode(m_previousSibling, out); }
    bool CoreGetNextSibling(KOSXMLNode** out) { return HandOutNode(m_nextSibling, out); }
    bool CoreAppendChild(KOSXMLNode* child) { return AppendNode(FromNode(child)); }
    bool CoreInsertBefore(KOSXMLNode* newChild, KOSXMLNode* refChild);
    bool CoreInsertAfter(KOSXMLNode* newChild, KOSXMLNode* refChild);
    bool CoreRemoveChild(KOSXMLNode* child);
    bool CoreReplaceChild(KOSXMLNode* newChild, KOSXMLNode* oldChild);

private:
    static bool HandOutNode(KOSXMLNodeCoreImpl* node, KOSXMLNode** out);
    // A new node of the same kind and strings as `node`, without children; null when it cannot
    // be allocated.
    static KOSXMLNodeCoreImpl* CopyWithoutChildren(KOSXMLNodeCoreImpl* node);
    // Type ids, then the node's own strings, then the child counts of two nodes of this library.
    static int32_t CompareOwnFields(KOSXMLNodeCoreImpl* a, KOSXMLNodeCoreImpl* b);

    // `child` if it may be linked below this node (its current place aside), else null.
    KOSXMLNodeCoreImpl* Insertable(KOSXMLNodeCoreImpl* child);
    // Takes `child` out of its parent's list keeping the parent's reference, or adds a reference
    // when it has no parent: either way the caller then owns one reference for the new link.
    static void TakeForMove(KOSXMLNodeCoreImpl* child);
    // Link `child` (no parent) and adopt the caller's reference on it.
    void AdoptLast(KOSXMLNodeCoreImpl* child);
    void AdoptBefore(KOSXMLNodeCoreImpl* child, KOSXMLNodeCoreImpl* ref);
    void AdoptAfter(KOSXMLNodeCoreImpl* child, KOSXMLNodeCoreImpl* ref);
    // Unlinks a child of this node; the list's reference passes to the caller.
    void Unlink(KOSXMLNodeCoreImpl* child);
    void CountIn(KOSXMLNodeCoreImpl* child);

    int32_t m_refCount = 1;
    KOSXMLNode* const m_owner;
    const uint32_t m_nodeType;
    KOSXMLNodeCoreImpl* m_parent = nullptr;
    KOSXMLNodeCoreImpl* m_nextSibling = nullptr;
    KOSXMLNodeCoreImpl* m_previousSibling = nullptr;
    KOSXMLNodeCoreImpl* m_firstChild = nullptr;
    KOSXMLNodeCoreImpl* m_lastChild = nullptr;
    uint32_t m_childCount = 0;
    // Children of kind attribute, so that lookups stop after the last of them.
    uint32_t m_attributeCount = 0;
};
