// What the wizard's step windows share: module texts, the frame every step paints under its
// content, closing the step's window and closing the wizard (Escape), and the word splitting
// and trimming of captions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kgs/KGSGraphics.h"
#include "kos/KOSEvent.h"
#include "kws/KWSWindow.h"

class KICActivityWizardManagerCallback;

// The window system's number of the Escape key.
inline constexpr uint8_t KIC_KEY_ESCAPE = 71;
// The style of the steps' windows and their children: shown, double-buffered, events forwarded
// to the parent.
inline constexpr uint32_t KIC_STEP_CHILD_STYLE = KWS_STYLE_VISIBLE | KWS_STYLE_FORWARD_EVENTS | KWS_STYLE_DOUBLE_BUFFER;

// The module string of that name; the empty text when there is none.
const char16_t* KICModuleString(const char16_t* name);
// The dialog face colour (the window system's colour 13).
uint32_t KICDialogFaceColour();
// The dialog face over the step's client area and a light grey line along its top and bottom.
void KICPaintStepFrame(KGSGraphics* graphics, float width, float height);
// Detaches the listener, closes the window and lets it go.
void KICCloseStepWindow(KWSWindow*& window, KOSEventListener* listener);
// Closes the wizard dialog (Escape in any step).
void KICCloseWizard(KICActivityWizardManagerCallback* manager);
// White space removed at both ends.
std::u16string KICTrimmed(const std::u16string& text);
// The text split at `separator`, empty parts dropped.
std::vector<std::u16string> KICSplitWords(const std::u16string& text, char16_t separator = u' ');
