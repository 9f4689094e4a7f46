// The store of one flipchart load: every flipchart object and node, the map of the objects that
// may be named by identifier, the node tree (the flipchart's node at the root, pages below it,
// each page's objects below the page) and the entries of the resource index.
//
// Node file entry (".in"), little-endian:
//   header   int64, int16, int16          not interpreted
//   records  until the end of the entry, one tag byte each:
//     'N' (0x4E) int32 node, int16 type code, int32 object id   opens a node; records up to its
//                                                                'n' are its descendants
//     'n' (0x6E)                                                 closes the innermost open node
//     'S' (0x53) int32 node, int8                                the node is to be moved under the
//                                                                innermost open one
//     any other byte                                             skipped
// Invariants kept whatever the bytes: open nodes nest at most kMaxNodeNesting deep (deeper
// records end the node file); a node is never put under itself or one of its descendants; walks
// of the tree visit each node once and keep their own stack.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "KPSObjects.h"

class KPSNode {
public:
    // Appends the child and makes this node its parent, unless it is a child already or the
    // append would put a node under itself (the child is this node or lies above it through any
    // list that holds it, or there are too many nodes above to tell): false then. A node that
    // another node already holds stays in that node's children too.
    bool AddChild(KPSNode* child);
    void AddLink(int32_t number) { m_links.push_back(number); }
    // Takes the child out of `children`; its parent stays as set.
    void RemoveChild(KPSNode* child);

    const std::vector<KPSNode*>& GetChildren() const { return m_children; }
    std::vector<KPSNode*>& Children() { return m_children; }
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    KPSPrometheanObject* GetObject() const { return m_object; }
    void SetObject(KPSPrometheanObject* object) { m_object = object; }
    KPSNode* GetParent() const { return m_parent; }
    size_t GetLinkCount() const { return m_links.size(); }
    int32_t GetLinkAt(size_t i) const { return i < m_links.size() ? m_links[i] : 0; }
    std::vector<int32_t>& Links() { return m_links; }

    // True when `node` is this node or lies above it: it holds this node in its children, or
    // holds one that does, and so on up. True as well when more than `budget` nodes lie above (a
    // doubtful move is refused).
    bool HasAncestorOrSelf(const KPSNode* node, size_t budget) const;

private:
    std::vector<KPSNode*> m_children;
    std::vector<KPSNode*> m_holders; // every node whose children hold this one
    int32_t m_id = 0;
    KPSPrometheanObject* m_object = nullptr;
    KPSNode* m_parent = nullptr;
    std::vector<int32_t> m_links;
};

class KPSObjectRegistry {
public:
    static constexpr size_t kMaxNodeNesting = 256;
    static constexpr size_t kAncestorBudget = 1024;

    KPSObjectRegistry() = default;
    KPSObjectRegistry(const KPSObjectRegistry&) = delete;
    KPSObjectRegistry& operator=(const KPSObjectRegistry&) = delete;
    ~KPSObjectRegistry();

    // The registered object of the identifier, whatever its class; else a new object of the class
    // for the type code, entered in the identifier map when `registerObject` is true.
    KPSPrometheanObject* CreateObject(int16_t type, int32_t id, bool registerObject);
    // An object of the type code's class that belongs to the registry but is never registered.
    KPSPrometheanObject* CreateUnregisteredObject(int16_t type, int32_t id);
    KPSPrometheanObject* GetObject(int32_t id) const;
    // Every registered object of the type, in identifier order.
    void ObjectsOfType(int16_t type, std::vector<KPSPrometheanObject*>& out) const;
    KPSNode* GetNode(const KPSPrometheanObject* object) const;
    KPSNode* GetNodeById(int32_t number) const;
    KPSNode* NewNode();
    int32_t NextFreeNodeId() const;
    KPSResourceEntry FindResourceIndexEntry(int32_t id) const;

    // Reads a node file (see the header comment) into the tree, then moves the linked nodes.
    void ReadNodeRecords(QDataStream& stream);
    // Moves each node named in `links` under the node that holds the link, from the flipchart's
    // node down; links that would close a cycle are dropped.
    void AttachLinkedNodes(KPSNode* root);

    // The flipchart object (the first registered object of type 1) and its node, or none.
    KPSPrometheanObject* FlipChart() const;

    const std::vector<std::unique_ptr<KPSPrometheanObject>>& Objects() const { return m_objects; }
    const std::vector<std::unique_ptr<KPSNode>>& Nodes() const { return m_nodes; }
    std::vector<KPSResourceEntry>& ResourceIndex() { return m_resourceIndex; }
    const std::vector<KPSResourceEntry>& ResourceIndex() const { return m_resourceIndex; }
    void EnterNode(KPSNode* node, KPSPrometheanObject* object);

private:
    static std::unique_ptr<KPSPrometheanObject> MakeObject(int16_t type);

    std::vector<std::unique_ptr<KPSPrometheanObject>> m_objects; // creation order
    std::map<int32_t, KPSPrometheanObject*> m_objectsById;
    std::vector<std::unique_ptr<KPSNode>> m_nodes;
    std::unordered_map<int32_t, KPSNode*> m_nodesById;
    std::unordered_map<const KPSPrometheanObject*, KPSNode*> m_nodeOfObject;
    std::vector<KPSResourceEntry> m_resourceIndex;
    std::vector<KPSNode*> m_open; // the node file's stack of open nodes while it is read
};

// Reorders the nodes into drawing order by int property 8, then double property 9: stable (equal
// nodes keep their order) and in bounds whatever the comparison answers.
void SortByDrawingOrder(std::vector<KPSNode*>& nodes);
