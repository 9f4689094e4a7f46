#include "KSAScreenInk.h"

#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

constexpr uint32_t kInkColor = 0x0000FF;
constexpr int kInkWidth = 3;
// The cursor font's pencil.
constexpr uint16_t kPencilGlyph = 86;

} // namespace

struct KSAScreenInk::Connection {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    bool available = false;
    xcb_window_t window = XCB_NONE;
    xcb_cursor_t pen = XCB_NONE;
    bool shown = false;
    int32_t lastX = 0, lastY = 0;
    std::vector<xcb_rectangle_t> pending;

    xcb_atom_t Atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    bool Extension(xcb_extension_t* extension)
    {
        const xcb_query_extension_reply_t* reply = xcb_get_extension_data(c, extension);
        return reply != nullptr && reply->present != 0;
    }

    // The ink window over the whole screen, shaped to nothing and taking no input.
    void Create()
    {
        window = xcb_generate_id(c);
        const uint32_t values[] = {kInkColor, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0,
                             nullptr);
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0,
                             nullptr);
    }

    // A 3 px square at every pixel step from the last point to (x, y), added to the shape.
    void Line(int32_t x, int32_t y)
    {
        const int32_t dx = x - lastX, dy = y - lastY;
        const int32_t steps = std::max(std::abs(dx), std::abs(dy));
        pending.clear();
        for (int32_t i = (steps == 0 ? 0 : 1); i <= steps; ++i) {
            const int32_t px = steps == 0 ? x : lastX + (dx * i + (dx >= 0 ? steps / 2 : -steps / 2)) / steps;
            const int32_t py = steps == 0 ? y : lastY + (dy * i + (dy >= 0 ? steps / 2 : -steps / 2)) / steps;
            pending.push_back({static_cast<int16_t>(px - kInkWidth / 2), static_cast<int16_t>(py - kInkWidth / 2),
                               kInkWidth, kInkWidth});
        }
        lastX = x;
        lastY = y;
        if (window == XCB_NONE) Create();
        xcb_shape_rectangles(c, XCB_SHAPE_SO_UNION, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                             static_cast<uint32_t>(pending.size()), pending.data());
        if (!shown) {
            xcb_map_window(c, window);
            const uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            shown = true;
        }
        xcb_flush(c);
    }
};

KSAScreenInk::KSAScreenInk() : m_x(std::make_unique<Connection>())
{
    if (std::getenv("DISPLAY") == nullptr) return;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        if (c != nullptr) xcb_disconnect(c);
        return;
    }
    m_x->c = c;
    m_x->screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    m_x->available = m_x->Extension(&xcb_test_id) && m_x->Extension(&xcb_shape_id);
}

KSAScreenInk::~KSAScreenInk()
{
    if (m_x->c == nullptr) return;
    if (m_x->window != XCB_NONE) xcb_destroy_window(m_x->c, m_x->window);
    if (m_x->pen != XCB_NONE) xcb_free_cursor(m_x->c, m_x->pen);
    xcb_disconnect(m_x->c);
}

bool KSAScreenInk::Available() const { return m_x->available; }
bool KSAScreenInk::Shown() const { return m_x->shown; }
uint32_t KSAScreenInk::Window() const { return m_x->window; }

void KSAScreenInk::BeginStroke(int32_t x, int32_t y)
{
    if (!m_x->available) return;
    m_x->lastX = x;
    m_x->lastY = y;
    m_x->Line(x, y);
}

void KSAScreenInk::AddPoint(int32_t x, int32_t y)
{
    if (m_x->available) m_x->Line(x, y);
}

void KSAScreenInk::Erase()
{
    if (!m_x->available || m_x->window == XCB_NONE) return;
    xcb_unmap_window(m_x->c, m_x->window);
    xcb_shape_rectangles(m_x->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, m_x->window, 0, 0,
                         0, nullptr);
    m_x->shown = false;
    xcb_flush(m_x->c);
}

void KSAScreenInk::Sync()
{
    if (m_x->c != nullptr) std::free(xcb_get_input_focus_reply(m_x->c, xcb_get_input_focus(m_x->c), nullptr));
}

namespace {

// The server's 32-bit picture format with alpha in the top byte, 0 when it has none.
xcb_render_pictformat_t ArgbFormat(xcb_connection_t* c)
{
    Reply<xcb_render_query_pict_formats_reply_t> formats(
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr), &std::free);
    if (!formats) return 0;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
         xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t& f = *it.data;
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_shift == 24 &&
            f.direct.alpha_mask == 0xFF && f.direct.red_shift == 16 && f.direct.green_shift == 8 &&
            f.direct.blue_shift == 0)
            return f.id;
    }
    return 0;
}

} // namespace

uint32_t KSAScreenInk::PenCursor(const uint32_t* pixels, uint16_t width, uint16_t height, uint16_t hotX, uint16_t hotY)
{
    xcb_connection_t* c = m_x->c;
    if (c == nullptr) return 0;
    if (m_x->pen != XCB_NONE) return m_x->pen;
    const xcb_render_pictformat_t format =
        pixels != nullptr && width > 0 && height > 0 && m_x->Extension(&xcb_render_id) ? ArgbFormat(c) : 0;
    if (format != 0) {
        // The picture premultiplied, as the render extension takes it.
        std::vector<uint32_t> data(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < data.size(); ++i) {
            const uint32_t p = pixels[i], a = p >> 24;
            const auto scale = [a](uint32_t v) { return (v * a + 127) / 255; };
            data[i] = a << 24 | scale((p >> 16) & 0xFF) << 16 | scale((p >> 8) & 0xFF) << 8 | scale(p & 0xFF);
        }
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, 32, pixmap, m_x->screen->root, width, height);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, 0, nullptr);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, height, 0, 0, 0, 32,
                      static_cast<uint32_t>(data.size() * 4), reinterpret_cast<const uint8_t*>(data.data()));
        const xcb_render_picture_t picture = xcb_generate_id(c);
        xcb_render_create_picture(c, picture, pixmap, format, 0, nullptr);
        m_x->pen = xcb_generate_id(c);
        xcb_render_create_cursor(c, m_x->pen, picture, std::min(hotX, static_cast<uint16_t>(width - 1)),
                                 std::min(hotY, static_cast<uint16_t>(height - 1)));
        xcb_render_free_picture(c, picture);
        xcb_free_gc(c, gc);
        xcb_free_pixmap(c, pixmap);
    } else {
        const xcb_font_t font = xcb_generate_id(c);
        xcb_open_font(c, font, 6, "cursor");
        m_x->pen = xcb_generate_id(c);
        xcb_create_glyph_cursor(c, m_x->pen, font, font, kPencilGlyph, kPencilGlyph + 1, 0, 0, 0, 0xFFFF, 0xFFFF,
                                0xFFFF);
        xcb_close_font(c, font);
    }
    xcb_flush(c);
    return m_x->pen;
}

uint32_t KSAScreenInk::ActiveWindow()
{
    if (m_x->c == nullptr) return 0;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_x->c,
                               xcb_get_property(m_x->c, 0, m_x->screen->root, m_x->Atom("_NET_ACTIVE_WINDOW"),
                                                XCB_ATOM_ANY, 0, 1),
                               nullptr),
        &std::free);
    if (reply && xcb_get_property_value_length(reply.get()) >= 4) {
        uint32_t window = 0;
        std::memcpy(&window, xcb_get_property_value(reply.get()), 4);
        if (window != 0) return window;
    }
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(m_x->c, xcb_get_input_focus(m_x->c), nullptr),
                                             &std::free);
    if (!focus || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == XCB_NONE ||
        focus->focus == m_x->screen->root)
        return 0;
    return focus->focus;
}

bool KSAScreenInk::IsDock(uint32_t window)
{
    if (m_x->c == nullptr || window == 0) return false;
    const xcb_atom_t dock = m_x->Atom("_NET_WM_WINDOW_TYPE_DOCK");
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            m_x->c, xcb_get_property(m_x->c, 0, window, m_x->Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 0, 16),
            nullptr),
        &std::free);
    if (!reply) return false;
    const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(types, types + count, dock) != types + count;
}

uint32_t KSAScreenInk::FindTopLevel(const char* title)
{
    if (m_x->c == nullptr) return 0;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_x->c, xcb_query_tree(m_x->c, m_x->screen->root), nullptr),
                                       &std::free);
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_property_reply_t> name(
            xcb_get_property_reply(
                m_x->c, xcb_get_property(m_x->c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr),
            &std::free);
        if (name && std::string_view(static_cast<const char*>(xcb_get_property_value(name.get())),
                                     static_cast<size_t>(xcb_get_property_value_length(name.get()))) == title)
            return children[i];
    }
    return 0;
}
