// Bytes read as a node file, then the tree walked and sorted: no node may end up below itself,
// and every walk must end.
#include <QDataStream>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KPSObjectRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setVersion(QDataStream::Qt_4_6);
    KPSObjectRegistry registry;
    registry.ReadNodeRecords(in);
    // No node may reach itself through the children lists (a depth-first search with colours).
    std::unordered_map<const KPSNode*, int> colour; // 1 on the path, 2 done
    for (const auto& start : registry.Nodes()) {
        if (colour[start.get()] != 0) continue;
        std::vector<std::pair<const KPSNode*, size_t>> path{{start.get(), 0}};
        colour[start.get()] = 1;
        while (!path.empty()) {
            auto& [node, next] = path.back();
            if (next < node->GetChildren().size()) {
                const KPSNode* child = node->GetChildren()[next++];
                if (colour[child] == 1) abort();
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
    for (const auto& node : registry.Nodes()) {
        std::vector<KPSNode*> children = node->GetChildren();
        SortByDrawingOrder(children);
        if (children.size() != node->GetChildren().size()) abort();
    }
    return 0;
}
