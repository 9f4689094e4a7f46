// Free helpers of the window module: texts for native captions, window placement on monitors and
// pointer tests.
#pragma once

#include <cstdint>
#include <string>

#include "kpl/window.h"

// Every '&' removed; then a text ending in three dots loses them.
std::u16string KWSStripMenuText(std::u16string_view text);
// toNative: every LF gets a CR before it; otherwise every CR is removed.
std::u16string KWSConvertLineBreaks(std::u16string_view text, bool toNative);
// The text as a native caption shows it: native line breaks, no '&', no three trailing dots.
std::u16string KWSPlainText(std::u16string_view text);
// Ceiling when the fraction is above 0.5, else floor.
int32_t KWSRoundHalf(float value);
// The signed low and high 16 bits.
void KWSPointFromLParam(uint32_t lParam, float* x, float* y);

// Walks up the parents while each parent exists and is visible; the last window reached.
kpl::HWND KWSTopVisibleAncestor(kpl::HWND hwnd);
// The window and its top visible ancestor are visible and the pointer is over the window itself
// (not over one of its children).
bool KWSIsMouseOver(kpl::HWND hwnd);

// Placement flags: vertical 0x1 top, 0x2 centre, 0x4 bottom; horizontal 0x10 left, 0x20 centre,
// 0x40 right. Mode: 0x1 use the reference's top visible ancestor, 0x2 place in the reference's
// client rectangle. Without a reference the primary monitor's areas are used. The result is kept
// inside the work area.
void KWSPlaceWindow(uint32_t flags, kpl::HWND reference, uint32_t mode, float* x, float* y, float width,
                    float height);

// The native style and extended style of a KWS_STYLE word, as every window's core translates it
// (the style always has WS_CLIPCHILDREN).
kpl::DWORD KWSNativeStyleOf(uint32_t style);
kpl::DWORD KWSNativeExStyleOf(uint32_t style);
// The KWS_STYLE bits a native style word holds (either half of WS_CAPTION counts as the caption).
uint32_t KWSOwnStyleOfNative(kpl::DWORD style);
