// The window system's key numbering. A KWS_KEY_CODE is one byte; every window-system interface
// (hot keys, key events, key states, synthesized input) speaks it, and the tables below map it to
// and from the platform's virtual keys.
#pragma once

#include <array>
#include <cstdint>

using KWS_KEY_CODE = uint8_t;

// Key numbers the window system itself relies on.
inline constexpr KWS_KEY_CODE KWS_KEY_PAGE_UP = 90;
inline constexpr KWS_KEY_CODE KWS_KEY_PAGE_DOWN = 91;
inline constexpr KWS_KEY_CODE KWS_KEY_LEFT_BUTTON = 147;
inline constexpr KWS_KEY_CODE KWS_KEY_RIGHT_BUTTON = 148;
inline constexpr KWS_KEY_CODE KWS_KEY_MIDDLE_BUTTON = 149;
inline constexpr KWS_KEY_CODE KWS_KEY_EXTRA_BUTTON1 = 150;
inline constexpr KWS_KEY_CODE KWS_KEY_EXTRA_BUTTON2 = 151;
// No virtual key: marks a context-menu request in input events.
inline constexpr KWS_KEY_CODE KWS_KEY_CONTEXT_MENU = 152;

namespace kws_detail {
constexpr std::array<uint8_t, 160> MakeVirtualKeys()
{
    std::array<uint8_t, 160> t{};
    for (int i = 0; i < 26; ++i) t[6 + i] = static_cast<uint8_t>('A' + i);
    for (int i = 0; i < 10; ++i) t[32 + i] = static_cast<uint8_t>('0' + i);
    const uint8_t punct1[] = {0xBA, 0xBB, 0xBD, 0xBE, 0xBC, 0xBF};
    for (int i = 0; i < 6; ++i) t[42 + i] = punct1[i];
    const uint8_t punct2[] = {0xDC, 0xDE, 0xDB, 0xDD, 0xC0};
    for (int i = 0; i < 5; ++i) t[58 + i] = punct2[i];
    // escape, back, tab, return, space
    const uint8_t edit[] = {0x1B, 0x08, 0x09, 0x0D, 0x20};
    for (int i = 0; i < 5; ++i) t[71 + i] = edit[i];
    // capital, num lock, shift, control, menu (alt), clear
    const uint8_t mods[] = {0x14, 0x90, 0x10, 0x11, 0x12, 0x0C};
    for (int i = 0; i < 6; ++i) t[76 + i] = mods[i];
    // prior, next, end, home, insert, delete
    const uint8_t nav[] = {0x21, 0x22, 0x23, 0x24, 0x2D, 0x2E};
    for (int i = 0; i < 6; ++i) t[90 + i] = nav[i];
    for (int i = 0; i < 4; ++i) t[100 + i] = static_cast<uint8_t>(0x25 + i); // left, up, right, down
    for (int i = 0; i < 10; ++i) t[108 + i] = static_cast<uint8_t>(0x60 + i); // numpad 0-9
    // multiply, add, subtract, decimal, divide
    const uint8_t ops[] = {0x6A, 0x6B, 0x6D, 0x6E, 0x6F};
    for (int i = 0; i < 5; ++i) t[118 + i] = ops[i];
    for (int i = 0; i < 12; ++i) t[127 + i] = static_cast<uint8_t>(0x70 + i); // F1-F12
    // left, right, middle, first extra, second extra mouse button
    const uint8_t buttons[] = {0x01, 0x02, 0x04, 0x05, 0x06};
    for (int i = 0; i < 5; ++i) t[147 + i] = buttons[i];
    return t;
}

constexpr std::array<uint8_t, 256> MakeKeysFromVirtual()
{
    std::array<uint8_t, 256> back{};
    const auto forward = MakeVirtualKeys();
    for (int key = 0; key < 160; ++key) {
        if (forward[key] != 0) back[forward[key]] = static_cast<uint8_t>(key);
    }
    return back;
}
} // namespace kws_detail

// Own key number (0-159) -> virtual key; 0 where the key has no virtual key.
inline constexpr std::array<uint8_t, 160> KWS_VIRTUAL_KEYS = kws_detail::MakeVirtualKeys();
// Virtual key (0-255) -> own key number; 0 where no own key exists.
inline constexpr std::array<uint8_t, 256> KWS_KEY_FROM_VIRTUAL = kws_detail::MakeKeysFromVirtual();

inline constexpr uint8_t KWSVirtualKeyOf(KWS_KEY_CODE key) { return key < 160 ? KWS_VIRTUAL_KEYS[key] : 0; }

namespace kws_detail {
constexpr std::array<const char16_t*, 153> MakeKeyDisplayNames()
{
    std::array<const char16_t*, 153> t{};
    for (auto& text : t) text = u"";
    constexpr const char16_t* letters[] = {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I",
                                           u"J", u"K", u"L", u"M", u"N", u"O", u"P", u"Q", u"R",
                                           u"S", u"T", u"U", u"V", u"W", u"X", u"Y", u"Z"};
    for (int i = 0; i < 26; ++i) t[6 + i] = letters[i];
    constexpr const char16_t* digits[] = {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"};
    for (int i = 0; i < 10; ++i) t[32 + i] = digits[i];
    constexpr const char16_t* punct1[] = {u";", u"+", u"-", u".", u",", u"/"};
    for (int i = 0; i < 6; ++i) t[42 + i] = punct1[i];
    constexpr const char16_t* punct2[] = {u"\\", u"'", u"[", u"]", u"Meta"};
    for (int i = 0; i < 5; ++i) t[58 + i] = punct2[i];
    constexpr const char16_t* edit[] = {u"Escape",  u"Backspace", u"TAB",  u"Enter", u"Space", u"Caplock",
                                        u"Numlock", u"Shift",     u"Ctrl", u"Alt",   u"Clear"};
    for (int i = 0; i < 11; ++i) t[71 + i] = edit[i];
    constexpr const char16_t* nav[] = {u"Page Up", u"Page Down", u"End", u"Home", u"Insert", u"Delete"};
    for (int i = 0; i < 6; ++i) t[90 + i] = nav[i];
    constexpr const char16_t* arrows[] = {u"Left", u"Up", u"Right", u"Down"};
    for (int i = 0; i < 4; ++i) t[100 + i] = arrows[i];
    constexpr const char16_t* keypad[] = {u"Num 0", u"Num 1", u"Num 2", u"Num 3", u"Num 4",
                                          u"Num 5", u"Num 6", u"Num 7", u"Num 8", u"Num 9"};
    for (int i = 0; i < 10; ++i) t[108 + i] = keypad[i];
    constexpr const char16_t* ops[] = {u"Multiply", u"Add", u"Subtract", u"Decimal", u"Divide"};
    for (int i = 0; i < 5; ++i) t[118 + i] = ops[i];
    constexpr const char16_t* functions[] = {u"F1", u"F2", u"F3", u"F4",  u"F5",  u"F6",
                                             u"F7", u"F8", u"F9", u"F10", u"F11", u"F12"};
    for (int i = 0; i < 12; ++i) t[127 + i] = functions[i];
    constexpr const char16_t* buttons[] = {u"Left Button", u"Right Button", u"Middle Button", u"Back Button",
                                           u"Forward Button"};
    for (int i = 0; i < 5; ++i) t[147 + i] = buttons[i];
    return t;
}
} // namespace kws_detail

// The text shown for a key (accelerator texts in menus), by own key number 0-152; empty for keys
// without one.
inline constexpr std::array<const char16_t*, 153> KWS_KEY_DISPLAY_NAMES = kws_detail::MakeKeyDisplayNames();
