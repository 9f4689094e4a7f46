// Types text into whatever window has the keyboard focus as keystrokes injected with XTEST over
// the program's own X connection. Backspace, Tab, line feed and space are their keys (not sent
// while Alt is held: they would reach the target's menus); another character is the key whose
// first keysym it is, else a spare keycode mapped to it for the keystroke and cleared again.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

class KSATextTyper {
public:
    KSATextTyper();
    ~KSATextTyper();
    KSATextTyper(const KSATextTyper&) = delete;
    KSATextTyper& operator=(const KSATextTyper&) = delete;

    // False when there is no display with XTEST or a character found no keycode.
    bool Type(std::u16string_view text, bool lineFeedAsSpace);

private:
    struct Connection;
    std::unique_ptr<Connection> m_x;
};
