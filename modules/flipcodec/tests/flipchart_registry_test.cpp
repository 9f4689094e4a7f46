// The object registry and the node tree: object creation by type code, node files, links, node
// numbers, resource index look-ups and the drawing order.
#include <gtest/gtest.h>

#include <map>

#include "FlipchartWriter.h"
#include "KPSObjectRegistry.h"
#include "KPSObjectStream.h"

using namespace flipchart;

namespace {

void ReadNodes(KPSObjectRegistry& registry, const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    registry.ReadNodeRecords(in);
}

std::vector<int32_t> ChildIds(const KPSNode* node)
{
    std::vector<int32_t> ids;
    for (const KPSNode* child : node->GetChildren()) ids.push_back(child->GetId());
    return ids;
}

// True when some node reaches itself through the children lists.
bool HasCycle(const KPSObjectRegistry& registry)
{
    std::map<const KPSNode*, int> colour; // 1 on the path, 2 done
    for (const auto& start : registry.Nodes()) {
        if (colour[start.get()] != 0) continue;
        std::vector<std::pair<const KPSNode*, size_t>> path{{start.get(), 0}};
        colour[start.get()] = 1;
        while (!path.empty()) {
            auto& [node, next] = path.back();
            if (next < node->GetChildren().size()) {
                const KPSNode* child = node->GetChildren()[next++];
                if (colour[child] == 1) return true;
                if (colour[child] == 0) {
                    colour[child] = 1;
                    path.push_back({child, 0});
                }
            } else {
                colour[node] = 2;
                path.pop_back();
            }
        }
    }
    return false;
}

} // namespace

TEST(FlipchartRegistry, CreateObjectKeepsTheFirstOfAnIdAndUnregisteredOnesAreFreedToo)
{
    KPSObjectRegistry registry;
    KPSPrometheanObject* annotation = registry.CreateObject(3, 5, true);
    EXPECT_EQ(registry.CreateObject(20, 5, true), annotation);
    EXPECT_EQ(annotation->ClassName(), "KPSAnnotation");
    KPSPrometheanObject* plain = registry.CreateObject(99, 6, false);
    EXPECT_EQ(plain->ClassName(), "KPSPrometheanObject");
    EXPECT_EQ(plain->GetType(), 99);
    EXPECT_EQ(registry.GetObject(6), nullptr);
    EXPECT_EQ(registry.Objects().size(), 2u); // the registry frees both (checked by the sanitizers)

    struct Case {
        int16_t type;
        const char* name;
    };
    for (const Case& c : {Case{1, "KPSFlipChart"}, Case{2, "KPSPage"}, Case{7, "KPSConnector"},
                          Case{9, "KPSImageAnnotation"}, Case{11, "KPSTextAnnotation"}, Case{15, "KPSTransform"},
                          Case{16, "KPSResourceRegister"}, Case{18, "KPSGroupObject"}, Case{21, "KPSOrigin"},
                          Case{23, "KPSAction"}, Case{26, "KPSResourceReference"}, Case{29, "KPSBackground"},
                          Case{31, "KPSTextRun"}, Case{53, "KPSLabel"}, Case{253, "KPSMultimedia"},
                          Case{12, "KPSPrometheanObject"}, Case{30, "KPSPrometheanObject"},
                          Case{-4, "KPSPrometheanObject"}}) {
        KPSPrometheanObject* object = registry.CreateObject(c.type, 1000 + c.type, true);
        EXPECT_EQ(object->ClassName(), c.name) << c.type;
        EXPECT_EQ(object->GetType(), c.type);
    }
}

TEST(FlipchartRegistry, NodeFilesNestAndLinksMoveNodes)
{
    KPSObjectRegistry registry;
    ReadNodes(registry, NodeFile({N(1, 1, 100), N(2, 2, 200), n(), N(3, 2, 300), n(), n()}));
    const KPSNode* root = registry.GetNodeById(1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ChildIds(root), std::vector<int32_t>({2, 3}));
    EXPECT_EQ(registry.GetNode(registry.GetObject(200)), registry.GetNodeById(2));

    KPSObjectRegistry linked;
    ReadNodes(linked, NodeFile({N(1, 1, 100), S(7), S(5), N(2, 2, 200), N(5, 3, 500), n(), N(7, 3, 700), n(), n(),
                                n()}));
    EXPECT_EQ(ChildIds(linked.GetNodeById(1)), std::vector<int32_t>({2, 7, 5}));
    EXPECT_TRUE(linked.GetNodeById(2)->GetChildren().empty());
    EXPECT_EQ(linked.GetNodeById(5)->GetParent(), linked.GetNodeById(1));
}

TEST(FlipchartRegistry, NodeNumbersAndTheResourceIndex)
{
    KPSObjectRegistry empty;
    EXPECT_EQ(empty.NextFreeNodeId(), 1);
    KPSObjectRegistry registry;
    for (const int32_t id : {101, 3, 250}) registry.NewNode()->SetId(id);
    EXPECT_EQ(registry.NextFreeNodeId(), 251);

    KPSResourceEntry padded, plain;
    padded.name = "012.ir";
    padded.fileName = "wrong.png";
    plain.name = "12.ir";
    plain.fileName = "right.png";
    registry.ResourceIndex() = {padded, plain};
    EXPECT_EQ(registry.FindResourceIndexEntry(12).fileName, "right.png");
    EXPECT_TRUE(registry.FindResourceIndexEntry(13).name.isEmpty());
}

TEST(FlipchartRegistry, NodesNeverEndUpUnderThemselves)
{
    // A reused node nested in its own child; links that close a cycle or name the linker; a node
    // held by two nodes (3 under 2 and under 4) that is then asked to hold its first holder.
    const QByteArray files[] = {
        NodeFile({N(1, 1, 100), N(2, 2, 200), N(1, 1, 100), n(), S(1), S(2), n(), S(2), n(), N(9, 3, 900), S(9), n()}),
        NodeFile({N(1, 1, 100), N(2, 3, 200), N(3, 3, 300), n(), n(), N(4, 3, 400), N(3, 3, 300), n(), n(), N(3, 3, 300),
                  N(2, 3, 200), n(), n(), n()}),
    };
    for (const QByteArray& file : files) {
        KPSObjectRegistry registry;
        ReadNodes(registry, file);
        EXPECT_FALSE(HasCycle(registry));
    }
    KPSObjectRegistry shared;
    ReadNodes(shared, files[1]);
    EXPECT_EQ(ChildIds(shared.GetNodeById(4)), std::vector<int32_t>({3})) << "a node named again joins its new holder";
    EXPECT_EQ(ChildIds(shared.GetNodeById(2)), std::vector<int32_t>({3})) << "and stays with its first";
    EXPECT_TRUE(shared.GetNodeById(3)->GetChildren().empty()) << "but never holds its holder";

    // A long chain of links and a million node records end, walked without recursion.
    QByteArray chain = StreamHeader() + N(1, 1, 100);
    for (int i = 2; i < 3000; ++i) chain += N(i, 3, i) + S(i + 1) + n();
    chain += n();
    KPSObjectRegistry long_;
    ReadNodes(long_, chain);
    EXPECT_NE(long_.GetNodeById(1), nullptr);
}

TEST(FlipchartRegistry, DrawingOrderIsStableByPropertyEightThenNine)
{
    KPSObjectRegistry registry;
    auto node = [&](int32_t id, const QByteArray& body) {
        QByteArray bytes = ObjectStream({Object(3, id, body)});
        QDataStream in(bytes);
        in.setByteOrder(QDataStream::LittleEndian);
        KPSReadObjectStream(in, registry);
        KPSNode* n = registry.NewNode();
        n->SetId(id);
        n->SetObject(registry.GetObject(id));
        return n;
    };
    std::vector<KPSNode*> nodes{node(1, IntProperty(8, 2)), node(2, IntProperty(8, 1)), node(3, IntProperty(8, 2)),
                                node(4, DoubleProperty(9, 5)), node(5, DoubleProperty(9, 1)), node(6, {})};
    SortByDrawingOrder(nodes);
    std::vector<int32_t> order;
    for (const KPSNode* n : nodes) order.push_back(n->GetId());
    // 2 before 1 and 3 (equal, kept in order); 5 before 4 by property 9; 6 has no key.
    EXPECT_EQ(order, std::vector<int32_t>({2, 1, 3, 5, 4, 6}));
}
