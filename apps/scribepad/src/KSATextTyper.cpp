#include "KSATextTyper.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

constexpr uint32_t kBackSpace = 0xFF08, kTab = 0xFF09, kReturn = 0xFF0D, kSpace = 0x20;
// How long a remapped spare keycode keeps its keysym after its keystroke, so that the target
// reads the keysym before the mapping is cleared.
constexpr useconds_t kRemapHoldUs = 60 * 1000;

template <class T>
struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// The keysym of a Unicode code point: Latin-1 keysyms equal their code points, every other
// character has the Unicode keysym range.
uint32_t KeysymOf(uint32_t c)
{
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
    return 0x01000000 | c;
}

} // namespace

struct KSATextTyper::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_keycode_t minKeycode = 0;
    uint8_t perKeycode = 0;
    std::vector<xcb_keysym_t> map; // perKeycode keysyms per keycode from minKeycode

    ~Connection()
    {
        if (c != nullptr) xcb_disconnect(c);
    }
    bool Open()
    {
        if (c != nullptr && xcb_connection_has_error(c) == 0) return true;
        if (c != nullptr) xcb_disconnect(c);
        c = nullptr;
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') return false;
        int screenNumber = 0;
        c = xcb_connect(display, &screenNumber);
        const xcb_query_extension_reply_t* xtest =
            xcb_connection_has_error(c) == 0 ? xcb_get_extension_data(c, &xcb_test_id) : nullptr;
        if (xtest == nullptr || !xtest->present) {
            xcb_disconnect(c);
            c = nullptr;
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
        root = it.data->root;
        return true;
    }
    bool LoadMap()
    {
        const xcb_setup_t* setup = xcb_get_setup(c);
        minKeycode = setup->min_keycode;
        const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        Reply<xcb_get_keyboard_mapping_reply_t> reply(
            xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, minKeycode, count), nullptr));
        if (!reply) return false;
        perKeycode = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        map.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
        return perKeycode > 0;
    }
    // The keycode whose first keysym is `keysym`, 0 when none.
    xcb_keycode_t Find(uint32_t keysym) const
    {
        for (size_t i = 0; i * perKeycode < map.size(); ++i)
            if (map[i * perKeycode] == keysym) return static_cast<xcb_keycode_t>(minKeycode + i);
        return 0;
    }
    // A keycode without any keysym, 0 when none is left.
    xcb_keycode_t Spare() const
    {
        for (size_t i = map.size() / perKeycode; i-- > 0;) {
            bool empty = true;
            for (size_t k = 0; k < perKeycode && empty; ++k) empty = map[i * perKeycode + k] == 0;
            if (empty && minKeycode + i > 8) return static_cast<xcb_keycode_t>(minKeycode + i);
        }
        return 0;
    }
    void SetKeysym(xcb_keycode_t keycode, uint32_t keysym)
    {
        std::vector<xcb_keysym_t> syms(perKeycode, keysym);
        xcb_change_keyboard_mapping(c, 1, keycode, perKeycode, syms.data());
        for (size_t k = 0; k < perKeycode; ++k) map[(keycode - minKeycode) * perKeycode + k] = keysym;
    }
    void Stroke(xcb_keycode_t keycode)
    {
        xcb_test_fake_input(c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    bool AltDown()
    {
        Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr));
        return reply && (reply->mask & XCB_MOD_MASK_1) != 0;
    }
    void Sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
};

KSATextTyper::KSATextTyper() : m_x(std::make_unique<Connection>()) {}

KSATextTyper::~KSATextTyper() = default;

bool KSATextTyper::Type(std::u16string_view text, bool lineFeedAsSpace)
{
    if (!m_x->Open() || !m_x->LoadMap()) return false;
    bool all = true;
    std::map<uint32_t, xcb_keycode_t> remapped; // keysym -> spare keycode, cleared at the end
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (lineFeedAsSpace && c == 10) c = 32;
        uint32_t keysym = 0;
        switch (c) {
        case 8: keysym = kBackSpace; break;
        case 9: keysym = kTab; break;
        case 10: keysym = kReturn; break;
        case 32: keysym = kSpace; break;
        default: keysym = KeysymOf(c); break;
        }
        const bool editing = c == 8 || c == 9 || c == 10 || c == 32;
        if (editing && m_x->AltDown()) continue;
        xcb_keycode_t keycode = m_x->Find(keysym);
        if (keycode == 0) {
            if (auto it = remapped.find(keysym); it != remapped.end()) {
                keycode = it->second;
            } else if ((keycode = m_x->Spare()) != 0) {
                m_x->SetKeysym(keycode, keysym);
                remapped[keysym] = keycode;
                m_x->Sync();
            }
        }
        if (keycode == 0) {
            all = false;
            continue;
        }
        m_x->Stroke(keycode);
    }
    m_x->Sync();
    if (!remapped.empty()) {
        usleep(kRemapHoldUs);
        for (const auto& [keysym, keycode] : remapped) m_x->SetKeysym(keycode, 0);
        m_x->Sync();
    }
    return all;
}
