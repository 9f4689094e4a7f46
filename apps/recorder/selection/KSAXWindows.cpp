#include "KSAXWindows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> Take(T* reply)
{
    return Reply<T>(reply, &std::free);
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    auto reply = Take(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool HasProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE) return false;
    auto reply = Take(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

// The first window at or below `window` (breadth first, a bounded walk) that holds `state`.
xcb_window_t FindClient(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state)
{
    std::vector<xcb_window_t> level{window};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<xcb_window_t> next;
        for (xcb_window_t candidate : level) {
            if (HasProperty(connection, candidate, state)) return candidate;
            auto tree = Take(xcb_query_tree_reply(connection, xcb_query_tree(connection, candidate), nullptr));
            if (!tree) continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
            if (next.size() > 1024) next.resize(1024);
        }
        level = std::move(next);
    }
    return XCB_NONE;
}

} // namespace

xcb_window_t KSAXClientUnderPointer(xcb_connection_t* connection, xcb_window_t root,
                                    const std::vector<xcb_window_t>& ignore, xcb_window_t keep)
{
    auto pointer = Take(xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
    if (!pointer || pointer->child == XCB_NONE) return XCB_NONE;
    if (std::find(ignore.begin(), ignore.end(), pointer->child) != ignore.end()) return keep;
    const xcb_window_t client = FindClient(connection, pointer->child, Atom(connection, "WM_STATE"));
    return client != XCB_NONE ? client : pointer->child;
}

bool KSAXWindowRect(xcb_connection_t* connection, xcb_window_t window, bool withFrame, KSAXRect* out)
{
    auto geometry = Take(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry) return false;
    auto origin = Take(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr));
    if (!origin) return false;
    KSAXRect r{origin->dst_x, origin->dst_y, origin->dst_x + geometry->width, origin->dst_y + geometry->height};
    if (withFrame) {
        const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
        auto reply = Take(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 16) {
            const auto* sides = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
            // Frames are a few dozen pixels at most; anything else is not taken.
            if (std::all_of(sides, sides + 4, [](uint32_t side) { return side <= 512; })) {
                r.left -= static_cast<int>(sides[0]);
                r.right += static_cast<int>(sides[1]);
                r.top -= static_cast<int>(sides[2]);
                r.bottom += static_cast<int>(sides[3]);
            }
        }
    }
    *out = r;
    return true;
}
