// The status bar control ("msctls_statusbar32"): a strip of parts along the bottom of its parent,
// each with a text and an optional icon; the caller sets the parts' right edges.
#pragma once

#include "kpl/controls.h"

namespace kpl {

inline constexpr const char16_t* STATUSCLASSNAME = u"msctls_statusbar32";

constexpr DWORD SBARS_SIZEGRIP = 0x0100;

constexpr UINT SB_SETPARTS = WM_USER + 4;
constexpr UINT SB_GETPARTS = WM_USER + 6;
constexpr UINT SB_GETRECT = WM_USER + 10;
constexpr UINT SB_SETTEXTW = WM_USER + 11;
constexpr UINT SB_GETTEXTLENGTHW = WM_USER + 12;
constexpr UINT SB_GETTEXTW = WM_USER + 13;
constexpr UINT SB_SETICON = WM_USER + 15;
constexpr UINT SB_GETICON = WM_USER + 20;

// The most parts a bar holds.
constexpr int kStatusBarMaxParts = 256;
// The bar's height in pixels.
constexpr int kStatusBarHeight = 22;

} // namespace kpl
