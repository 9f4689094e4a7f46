// KOSXMLNodeBase<Interface>: joins a node interface to the shared node part, answering every
// KOSInterface, KOSObject and KOSXMLNode operation from it. Each node class adds QueryInterface,
// GetTypeId and the operations of its own interface.
#pragma once

#include "KOSRefCounted.h"
#include "KOSXMLNodeCoreImpl.h"

template <class Interface>
class KOSXMLNodeBase : public Interface, public KOSXMLNodeCoreImpl {
public:
    uint32_t AddRef() override { return AddRefNode(); }
    uint32_t Release() override { return ReleaseNode(); }

    bool Clone(KOSObject** out) override { return CoreClone(out); }
    int32_t Compare(KOSObject* other) override { return CoreCompare(other); }

    uint32_t GetNodeType() override { return Kind(); }
    bool GetParentNode(KOSXMLNode** out) override { return CoreGetParentNode(out); }
    bool GetChildNodes(KOSList** out, bool) override { return CoreGetChildNodes(out, false); }
    bool GetFirstChild(KOSXMLNode** out) override { return CoreGetFirstChild(out); }
    bool GetLastChild(KOSXMLNode** out) override { return CoreGetLastChild(out); }
    bool GetPreviousSibling(KOSXMLNode** out) override { return CoreGetPreviousSibling(out); }
    bool GetNextSibling(KOSXMLNode** out) override { return CoreGetNextSibling(out); }
    bool GetAttributeNodes(KOSList** out, bool) override { return CoreGetChildNodes(out, true); }
    bool AppendChild(KOSXMLNode* child) override { return CoreAppendChild(child); }
    bool HasChildNodes() override { return ChildCount() != 0; }
    bool InsertBefore(KOSXMLNode* newChild, KOSXMLNode* refChild) override
    {
        return CoreInsertBefore(newChild, refChild);
    }
    bool InsertAfter(KOSXMLNode* newChild, KOSXMLNode* refChild) override
    {
        return CoreInsertAfter(newChild, refChild);
    }
    bool RemoveChild(KOSXMLNode* child) override { return CoreRemoveChild(child); }
    bool ReplaceChild(KOSXMLNode* newChild, KOSXMLNode* oldChild) override
    {
        return CoreReplaceChild(newChild, oldChild);
    }

protected:
    explicit KOSXMLNodeBase(uint32_t kind) : KOSXMLNodeCoreImpl(static_cast<KOSXMLNode*>(this), kind) {}
    ~KOSXMLNodeBase() override = default;
};
