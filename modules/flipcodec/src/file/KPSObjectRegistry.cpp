#include "KPSObjectRegistry.h"

#include <algorithm>
#include <unordered_set>

bool KPSNode::HasAncestorOrSelf(const KPSNode* node, size_t budget) const
{
    // Up the one holder of each node while there is one; a node held twice starts a general walk.
    const KPSNode* n = this;
    size_t steps = 0;
    for (;;) {
        if (n == node || ++steps > budget) return true;
        if (n->m_holders.size() != 1) break;
        n = n->m_holders.front();
    }
    if (n->m_holders.empty()) return false;
    std::unordered_set<const KPSNode*> visited;
    std::vector<const KPSNode*> pending(n->m_holders.begin(), n->m_holders.end());
    while (!pending.empty()) {
        const KPSNode* up = pending.back();
        pending.pop_back();
        if (up == node) return true;
        if (!visited.insert(up).second) continue;
        if (visited.size() + steps > budget) return true;
        for (const KPSNode* holder : up->m_holders) pending.push_back(holder);
    }
    return false;
}

bool KPSNode::AddChild(KPSNode* child)
{
    if (child == nullptr || std::find(m_children.begin(), m_children.end(), child) != m_children.end()) return false;
    if (HasAncestorOrSelf(child, KPSObjectRegistry::kAncestorBudget)) return false;
    m_children.push_back(child);
    child->m_holders.push_back(this);
    child->m_parent = this;
    return true;
}

void KPSNode::RemoveChild(KPSNode* child)
{
    const auto before = m_children.size();
    m_children.erase(std::remove(m_children.begin(), m_children.end(), child), m_children.end());
    if (m_children.size() != before)
        child->m_holders.erase(std::remove(child->m_holders.begin(), child->m_holders.end(), this),
                               child->m_holders.end());
}

KPSObjectRegistry::~KPSObjectRegistry()
{
    m_objectsById.clear();
    m_nodeOfObject.clear();
    m_nodesById.clear();
    m_nodes.clear();
    m_objects.clear();
    m_resourceIndex.clear();
}

std::unique_ptr<KPSPrometheanObject> KPSObjectRegistry::MakeObject(int16_t type)
{
    switch (type) {
    case 1: return std::make_unique<KPSFlipChart>();
    case 2: return std::make_unique<KPSPage>();
    case 3: return std::make_unique<KPSAnnotation>();
    case 7: return std::make_unique<KPSConnector>();
    case 9: return std::make_unique<KPSImageAnnotation>();
    case 11: return std::make_unique<KPSTextAnnotation>();
    case 15: return std::make_unique<KPSTransform>();
    case 16: return std::make_unique<KPSResourceRegister>();
    case 18: return std::make_unique<KPSGroupObject>();
    case 20: return std::make_unique<KPSInk>();
    case 21: return std::make_unique<KPSOrigin>();
    case 23: return std::make_unique<KPSAction>();
    case 26: return std::make_unique<KPSResourceReference>();
    case 29: return std::make_unique<KPSBackground>();
    case 31: return std::make_unique<KPSTextRun>();
    case 53: return std::make_unique<KPSLabel>();
    case 253: return std::make_unique<KPSMultimedia>();
    default: return std::make_unique<KPSPrometheanObject>();
    }
}

KPSPrometheanObject* KPSObjectRegistry::CreateUnregisteredObject(int16_t type, int32_t id)
{
    std::unique_ptr<KPSPrometheanObject> object = MakeObject(type);
    object->SetId(id);
    object->SetType(type);
    m_objects.push_back(std::move(object));
    return m_objects.back().get();
}

KPSPrometheanObject* KPSObjectRegistry::CreateObject(int16_t type, int32_t id, bool registerObject)
{
    if (auto found = m_objectsById.find(id); found != m_objectsById.end()) return found->second;
    KPSPrometheanObject* object = CreateUnregisteredObject(type, id);
    if (registerObject) m_objectsById.emplace(id, object);
    return object;
}

KPSPrometheanObject* KPSObjectRegistry::GetObject(int32_t id) const
{
    auto found = m_objectsById.find(id);
    return found == m_objectsById.end() ? nullptr : found->second;
}

void KPSObjectRegistry::ObjectsOfType(int16_t type, std::vector<KPSPrometheanObject*>& out) const
{
    for (const auto& [id, object] : m_objectsById)
        if (object->GetType() == type) out.push_back(object);
}

KPSPrometheanObject* KPSObjectRegistry::FlipChart() const
{
    std::vector<KPSPrometheanObject*> charts;
    ObjectsOfType(1, charts);
    return charts.empty() ? nullptr : charts.front();
}

KPSNode* KPSObjectRegistry::GetNode(const KPSPrometheanObject* object) const
{
    auto found = m_nodeOfObject.find(object);
    return found == m_nodeOfObject.end() ? nullptr : found->second;
}

KPSNode* KPSObjectRegistry::GetNodeById(int32_t number) const
{
    auto found = m_nodesById.find(number);
    return found == m_nodesById.end() ? nullptr : found->second;
}

KPSNode* KPSObjectRegistry::NewNode()
{
    m_nodes.push_back(std::make_unique<KPSNode>());
    return m_nodes.back().get();
}

void KPSObjectRegistry::EnterNode(KPSNode* node, KPSPrometheanObject* object)
{
    m_nodesById.emplace(node->GetId(), node);
    if (object != nullptr) m_nodeOfObject.emplace(object, node);
}

int32_t KPSObjectRegistry::NextFreeNodeId() const
{
    int32_t largest = 0;
    for (const auto& node : m_nodes) largest = std::max(largest, node->GetId());
    return largest == INT32_MAX ? largest : largest + 1;
}

KPSResourceEntry KPSObjectRegistry::FindResourceIndexEntry(int32_t id) const
{
    const QString name = QString::number(id) + ".ir";
    for (const KPSResourceEntry& entry : m_resourceIndex)
        if (entry.name == name) return entry;
    return {};
}

void KPSObjectRegistry::ReadNodeRecords(QDataStream& stream)
{
    qint64 header64 = 0;
    qint16 header16a = 0, header16b = 0;
    stream >> header64 >> header16a >> header16b;
    m_open.clear();
    while (!stream.atEnd()) {
        quint8 tag = 0;
        stream >> tag;
        if (tag == 'N') {
            qint32 number = 0, id = 0;
            qint16 type = 0;
            stream >> number >> type >> id;
            if (m_open.size() >= kMaxNodeNesting) break; // deeper than any real file: the rest is not read
            KPSPrometheanObject* object = CreateObject(type, id, true);
            KPSNode* node = GetNodeById(number);
            if (node == nullptr) {
                node = NewNode();
                node->SetId(number);
                node->SetObject(object);
                EnterNode(node, object);
            }
            if (!m_open.empty()) m_open.back()->AddChild(node);
            m_open.push_back(node);
        } else if (tag == 'n') {
            if (!m_open.empty()) m_open.pop_back();
        } else if (tag == 'S') {
            qint32 number = 0;
            qint8 ignored = 0;
            stream >> number >> ignored;
            if (!m_open.empty()) m_open.back()->AddLink(number);
        }
    }
    m_open.clear();
    if (KPSPrometheanObject* chart = FlipChart(); chart != nullptr)
        if (KPSNode* root = GetNode(chart); root != nullptr) AttachLinkedNodes(root);
}

void KPSObjectRegistry::AttachLinkedNodes(KPSNode* root)
{
    // Depth first, each node before its children (moved ones included), each node once.
    std::unordered_set<const KPSNode*> visited;
    std::vector<KPSNode*> pending{root};
    while (!pending.empty()) {
        KPSNode* node = pending.back();
        pending.pop_back();
        if (!visited.insert(node).second) continue;
        std::vector<int32_t> links;
        links.swap(node->Links());
        for (const int32_t number : links) {
            KPSNode* linked = GetNodeById(number);
            if (linked == nullptr || node->HasAncestorOrSelf(linked, kAncestorBudget)) continue;
            if (KPSNode* parent = linked->GetParent(); parent != nullptr) parent->RemoveChild(linked);
            node->AddChild(linked);
        }
        const std::vector<KPSNode*>& children = node->GetChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
    }
}

namespace {

// The keys of the drawing order, read once per node.
struct DrawingKeys {
    KPSNode* node;
    bool hasOrder, hasDepth;
    int32_t order;
    double depth;
};

// a before b: int property 8 where both have it, then double property 9 where both have it.
bool DrawsBefore(const DrawingKeys& a, const DrawingKeys& b)
{
    if (a.hasOrder && b.hasOrder) {
        if (a.order < b.order) return true;
        if (b.order < a.order) return false;
    }
    return a.hasDepth && b.hasDepth && a.depth < b.depth;
}

} // namespace

void SortByDrawingOrder(std::vector<KPSNode*>& nodes)
{
    // A bottom-up merge sort: stable (a later node moves ahead only when it draws before), and
    // every step takes the next node of one of two runs, so it stays in bounds whatever the
    // relation answers (the property keys need not form an order).
    std::vector<DrawingKeys> keys;
    keys.reserve(nodes.size());
    for (KPSNode* node : nodes) {
        DrawingKeys k{node, false, false, 0, 0};
        if (const KPSPrometheanObject* object = node->GetObject(); object != nullptr) {
            k.hasOrder = object->GetIntProperty(8, k.order);
            k.hasDepth = object->GetDoubleProperty(9, k.depth);
        }
        keys.push_back(k);
    }
    std::vector<DrawingKeys> merged(keys.size());
    for (size_t width = 1; width < keys.size(); width *= 2) {
        for (size_t start = 0; start < keys.size(); start += 2 * width) {
            const size_t mid = std::min(start + width, keys.size());
            const size_t end = std::min(start + 2 * width, keys.size());
            size_t i = start, j = mid, out = start;
            while (i < mid && j < end) merged[out++] = DrawsBefore(keys[j], keys[i]) ? keys[j++] : keys[i++];
            while (i < mid) merged[out++] = keys[i++];
            while (j < end) merged[out++] = keys[j++];
        }
        keys.swap(merged);
    }
    for (size_t i = 0; i < keys.size(); ++i) nodes[i] = keys[i].node;
}
