// Helpers the control windows share: their own window events, the shown text of a native
// control, and image copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"
#include "kpl/icon.h"
#include "kpl/window.h"
#include "kws/KWSWindowEvents.h"

class KWSWindow;
class KWSTextWindow;

// Casts a plain window event (the record is the window part only: text, check, selection,
// group and state events) of `family` and `code` on `caster`.
void KWSRaiseControlEvent(uint32_t family, uint8_t code, KWSWindow* window, KOSEventCasterControl* caster);

// The native window's text with every CR removed, as a new string for the caller. False (out
// untouched) when no string could be made.
bool KWSReadShownText(kpl::HWND hwnd, KOSString** out);
// The native window's text as it is (CR LF line breaks).
std::u16string KWSReadNativeText(kpl::HWND hwnd);
// Sends WM_SETTEXT with every LF turned into CR LF; null counts as empty.
void KWSWriteShownText(kpl::HWND hwnd, const char16_t* text);

// The range [start, end) of the window's shown text as a new string for the caller, start -1
// meaning 0 and end -1 the end of the text; a range outside the text gives what lies inside it,
// a reversed one nothing. Null when the window shows nothing or no string could be made.
KOSString* KWSShownTextRange(KWSTextWindow* window, int32_t start, int32_t end);

// A new copy of an image (KOSObject::Clone) held by the caller; empty for null or when the
// image cannot be copied.
KDKPtr<KGSImage> KWSCopyImage(KGSImage* image);
// Hands a new copy of `image` to `out`; false (out untouched) when there is none.
bool KWSHandOutImage(KGSImage* image, KGSImage** out);

// The image's pixels (0xAARRGGBB, top row first), drawn at its own size; empty when it has none.
std::vector<uint32_t> KWSImagePixels(KGSImage* image);
// A new greyed copy for disabled pictures: every pixel that is not transparent becomes a light
// grey of its own luminance, keeping its alpha. Empty when no copy could be made.
KDKPtr<KGSImage> KWSCreateGreyImage(KGSImage* image);
// An icon with the image's pixels at its own size; the caller destroys it. Null for an empty
// image.
kpl::HICON KWSCreateIconFromImage(KGSImage* image);

// The native control's own window procedure, taken before the window core subclasses the
// control and put back when the window is destroyed, so that the control itself still sees its
// last messages (WM_NCDESTROY frees its state) once the core has let go of the window.
class KWSNativeProcedure {
public:
    // Call with each window the core makes; only the control of `className` is remembered.
    void Remember(kpl::HWND hwnd, const char16_t* className, const char16_t* controlClass);
    // Call at the outer window's WM_DESTROY.
    void Restore();

private:
    kpl::HWND m_hwnd = nullptr;
    kpl::LONG_PTR m_procedure = 0;
};
