// Road tests' look at the whole screen: its picture, how much of a place changed between two
// pictures (a box mapped above a full-screen window shows there, one hidden behind it does not),
// and the window with the keyboard's focus.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

// The whole screen's picture, through a file in `dir` that is removed again; also kept as
// <`keepEnv`>/<name>.png when the environment variable `keepEnv` names a folder and `name` is given.
inline XWindowShot XScreenShot(const std::string& dir, const std::string& name = "", const char* keepEnv = nullptr)
{
    const std::string dump = dir + "/screen." + std::to_string(getpid()) + ".xwd";
    RunCommand("xwd -silent -root -out '" + dump + "' 2>/dev/null");
    if (const char* keep = keepEnv != nullptr ? std::getenv(keepEnv) : nullptr; keep != nullptr && !name.empty())
        RunCommand("ffmpeg -loglevel error -y -i '" + dump + "' '" + keep + "/" + name + ".png'");
    std::ifstream in(dump, std::ios::binary);
    XWindowShot shot{std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})};
    std::filesystem::remove(dump);
    return shot;
}

// The share of the pixels of `place` (screen coordinates) that differ between two pictures of the
// screen, sampled every second pixel.
inline double XChangedShare(const XWindowShot& a, const XWindowShot& b, const XWindowPlace& place)
{
    int changed = 0, all = 0;
    for (int y = place.y; y < place.y + place.height; y += 2)
        for (int x = place.x; x < place.x + place.width; x += 2) {
            ++all;
            changed += a.Pixel(x, y) != b.Pixel(x, y);
        }
    return all == 0 ? 0 : static_cast<double>(changed) / all;
}

// The id xdotool gives the window with the keyboard's focus.
inline std::string XFocusedWindow()
{
    std::string id = RunCommand("xdotool getwindowfocus 2>/dev/null");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}
