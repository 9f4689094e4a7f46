// Write-anywhere ink on the X screen, and what the write-anywhere mode asks of the X server. The
// ink is an override-redirect window over the whole screen whose bounding shape is the ink drawn
// so far (3 px, blue) and whose input shape is empty, so that it shows the ink and takes no
// input; nothing is drawn into other programs' windows and no compositor is needed.
#pragma once

#include <cstdint>
#include <memory>

class KSAScreenInk {
public:
    KSAScreenInk();
    ~KSAScreenInk();
    KSAScreenInk(const KSAScreenInk&) = delete;
    KSAScreenInk& operator=(const KSAScreenInk&) = delete;

    // True with an X display offering XTEST and SHAPE: write anywhere can be offered.
    bool Available() const;

    // A dot at (x, y) that starts a stroke; a line from the last point to (x, y).
    void BeginStroke(int32_t x, int32_t y);
    void AddPoint(int32_t x, int32_t y);
    // Takes every stroke off the screen.
    void Erase();
    // The server has carried out every request so far.
    void Sync();
    bool Shown() const;

    // The pen cursor for the hook's grab: the picture (`width` x `height` 0xAARRGGBB pixels,
    // not premultiplied) with its hot spot, else the cursor font's pencil; 0 without a display.
    // Made once.
    uint32_t PenCursor(const uint32_t* pixels = nullptr, uint16_t width = 0, uint16_t height = 0, uint16_t hotX = 0,
                       uint16_t hotY = 0);
    // The active window (_NET_ACTIVE_WINDOW, else the input focus), 0 when none.
    uint32_t ActiveWindow();
    // True for a window of type _NET_WM_WINDOW_TYPE_DOCK (a panel or taskbar).
    bool IsDock(uint32_t window);
    // The top-level window named `title`, 0 when none.
    uint32_t FindTopLevel(const char* title);
    // The ink window, 0 before the first stroke.
    uint32_t Window() const;

private:
    struct Connection;
    std::unique_ptr<Connection> m_x;
};
