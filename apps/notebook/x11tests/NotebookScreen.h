// What the notebook's X tests read off the screen and do with the pointer: the page in a picture
// of the frame, the frame's place, and its menus chosen by clicks (positions in the frame, which
// sits at the screen's origin without a window manager).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

namespace notebook_screen {

using ShotBox = xshot::Box;
using xshot::BoxOf;

// The side panel: its blue frame at the right of the frame, found by its left edge, a blue line
// down more than half the picture's height (pictures elsewhere, as the vote strip's attendance
// button, use the same blue).
inline ShotBox PanelOf(const XWindowShot& shot)
{
    constexpr uint32_t kBlue = 0x3573D7;
    for (int x = 0; x < shot.Width(); ++x) {
        int blue = 0;
        for (int y = 0; y < shot.Height(); ++y) blue += shot.Pixel(x, y) == kBlue;
        if (blue > shot.Height() / 2) return BoxOf(shot, kBlue, {x, 0, shot.Width() - 1, shot.Height() - 1});
    }
    return ShotBox{};
}

// The view's desk, looked for left of the side panel, whose lists share the desk's colour and
// show white page thumbnails.
inline ShotBox DeskOf(const XWindowShot& shot)
{
    ShotBox view{0, 0, shot.Width() - 1, shot.Height() - 1};
    if (const ShotBox panel = PanelOf(shot); panel.Valid()) view.right = panel.left - 1;
    return BoxOf(shot, 0xF6F8FC, view);
}

// The page: the white area inside the desk.
inline ShotBox PageOf(const XWindowShot& shot) { return BoxOf(shot, 0xFFFFFF, DeskOf(shot)); }

inline std::vector<uint32_t> PixelsOf(const XWindowShot& shot, const ShotBox& box)
{
    std::vector<uint32_t> pixels;
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x) pixels.push_back(shot.Pixel(x, y));
    return pixels;
}

// The File menu's title and its Exit item.
constexpr int kFileMenu = 17, kFileExit = 263;

// Chooses a menu item: a click on the menu's title in the menu bar, then on the item.
inline void MenuItem(const XWindowPlace& frame, int titleX, int itemX, int itemY)
{
    RunCommand("xdotool mousemove " + std::to_string(frame.x + titleX) + " " + std::to_string(frame.y + 9) + " click 1");
    usleep(300 * 1000);
    RunCommand("xdotool mousemove " + std::to_string(frame.x + itemX) + " " + std::to_string(frame.y + itemY) +
               " click 1");
}

// Chooses File > Exit and waits for the program to end. On a loaded machine the menu can open
// after the click meant for its item: then the menu is closed and Exit chosen again.
inline bool ExitByMenu(const XWindowPlace& frame, StagedProcess& program)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) RunCommand("xdotool key Escape");
        MenuItem(frame, kFileMenu, 40, kFileExit);
        if (program.Ended(attempt < 2 ? 10 : 30)) return true;
    }
    return false;
}

} // namespace notebook_screen
