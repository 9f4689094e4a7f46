// Reading the answers of the X utilities (xwininfo) that X display tests run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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
