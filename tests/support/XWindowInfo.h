// Reading the answers of the X utilities (xwininfo) that X display tests run, and a system tray
// (trayer) for them to dock icons in.
#pragma once

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ShellCommand.h"

// An X window id as the utilities take it: "0x" and hex digits.
inline std::string XWindowHex(uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", id);
    return text;
}

// The word after `label` in the text (up to a blank or the line's end); empty when it is missing.
inline std::string XInfoText(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos) return std::string();
    const size_t start = at + label.size();
    return text.substr(start, text.find_first_of(" \n", start) - start);
}

// The number after `label` in the text; -1 when the label is missing.
inline int XInfoNumber(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

// Where a window lies on the screen and its size, as xwininfo tells them (-1 for what it does not).
struct XWindowPlace {
    int x = 0, y = 0, width = 0, height = 0;
};

inline XWindowPlace XWindowPlaceOf(const std::string& id)
{
    const std::string info = RunCommand("xwininfo -id " + id);
    return {XInfoNumber(info, "Absolute upper-left X:"), XInfoNumber(info, "Absolute upper-left Y:"),
            XInfoNumber(info, "Width:"), XInfoNumber(info, "Height:")};
}

// The cardinals of an X property as xprop prints them ("NAME(CARDINAL) = 1, 2, 3"); empty when
// the window has no such property. `target` is "-root" or "-id <id>".
inline std::vector<long> XCardinals(const std::string& target, const std::string& property)
{
    const std::string text = RunCommand("xprop " + target + " " + property + " 2>/dev/null");
    std::vector<long> values;
    const size_t equals = text.find(" = ");
    if (text.rfind(property + "(CARDINAL)", 0) != 0 || equals == std::string::npos) return values;
    const char* at = text.c_str() + equals + 3;
    for (char* end = nullptr;; at = end + 1) {
        const long value = std::strtol(at, &end, 10);
        if (end == at) break;
        values.push_back(value);
        if (*end != ',') break;
    }
    return values;
}

// The work area of the screen: what the window manager announces (_NET_WORKAREA, its first
// desktop), else the whole screen.
inline XWindowPlace XWorkArea()
{
    const std::vector<long> area = XCardinals("-root", "_NET_WORKAREA");
    if (area.size() >= 4)
        return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]), static_cast<int>(area[3])};
    const std::string info = RunCommand("xwininfo -root");
    return {0, 0, XInfoNumber(info, "Width:"), XInfoNumber(info, "Height:")};
}

// Where a top-level window shows with the frame a window manager drew around it
// (_NET_FRAME_EXTENTS: left, right, top, bottom); the window's own place without one. `id` as
// xwininfo takes it.
inline XWindowPlace XFramePlaceOf(const std::string& id)
{
    XWindowPlace place = XWindowPlaceOf(id);
    const std::vector<long> frame = XCardinals("-id " + id, "_NET_FRAME_EXTENTS");
    if (frame.size() == 4) {
        place.x -= static_cast<int>(frame[0]);
        place.y -= static_cast<int>(frame[2]);
        place.width += static_cast<int>(frame[0] + frame[1]);
        place.height += static_cast<int>(frame[2] + frame[3]);
    }
    return place;
}

// The window that stands for `id` among the root window's children: the window itself without
// a window manager (or when it bypasses one), else the frame the window manager put it in. `id`
// in decimal or "0x" hex; the answer in hex, empty when the window is gone.
inline std::string XTopLevelOf(const std::string& id)
{
    unsigned long window = std::strtoul(id.c_str(), nullptr, 0);
    for (int depth = 0; depth < 8 && window != 0; ++depth) {
        const std::string info = RunCommand("xwininfo -tree -id " + XWindowHex(static_cast<uint32_t>(window)) + " 2>/dev/null");
        const std::string root = XInfoText(info, "Root window id: "), parent = XInfoText(info, "Parent window id: ");
        if (root.empty() || parent.empty()) return std::string();
        if (std::strtoul(parent.c_str(), nullptr, 0) == std::strtoul(root.c_str(), nullptr, 0))
            return XWindowHex(static_cast<uint32_t>(window));
        window = std::strtoul(parent.c_str(), nullptr, 0);
    }
    return std::string();
}

// The root window's children from the top down, as xwininfo lists them.
inline std::string XStacking() { return RunCommand("xwininfo -root -children 2>/dev/null"); }

// Whether the window `upper` shows above the window `lower` (ids as XTopLevelOf takes them): the
// server stacks the root's children, under a window manager the frames that hold the windows.
inline bool XStacksAbove(const std::string& upper, const std::string& lower)
{
    const std::string u = XTopLevelOf(upper), l = XTopLevelOf(lower);
    if (u.empty() || l.empty() || u == l) return false;
    const std::string tree = XStacking();
    const size_t at = tree.find(u + " "), below = tree.find(l + " ");
    return at != std::string::npos && below != std::string::npos && at < below;
}

// trayer along the top left edge of the display, 120 x 32 pixels, ended with the object.
class TrayerProcess {
public:
    TrayerProcess()
        : m_pid(std::atoi(RunCommand("trayer --edge top --align left --widthtype pixel --width 120 --heighttype pixel "
                                     "--height 32 >/dev/null 2>&1 & echo $!")
                              .c_str()))
    {
    }
    ~TrayerProcess()
    {
        if (m_pid > 0) kill(m_pid, SIGTERM);
    }
    TrayerProcess(const TrayerProcess&) = delete;
    TrayerProcess& operator=(const TrayerProcess&) = delete;
    bool Started() const { return m_pid > 0; }

private:
    int m_pid;
};
