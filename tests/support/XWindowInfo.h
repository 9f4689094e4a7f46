// Reading the answers of the X utilities (xwininfo) that X display tests run, and a system tray
// (trayer) for them to dock icons in.
#pragma once

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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
