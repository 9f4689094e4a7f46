// What the text tools reach outside the program: the on-screen keyboard, the recognizers, the
// keyboard's error box, help and shut-down. The program uses the real ones; tests put stand-ins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kom/KOMObject.h"

class KWSWindow;

// Why the keyboard could not be used.
enum class KSA_KEYBOARD_FAILURE {
    NotStarted,    // the program could not be run (not installed)
    EndedAtStart,  // it ran and ended with a failure before its window showed
};

struct KSA_SCRIBEPAD_LINKS {
    // The on-screen keyboard's window, 0 when none is open.
    std::function<uint32_t()> findKeyboard;
    // Starts the keyboard; false when it cannot be started.
    std::function<bool()> startKeyboard;
    // True, once, when the keyboard of the latest start ended with a failure.
    std::function<bool()> keyboardStartFailed;
    // Asks the keyboard's window to close.
    std::function<void(uint32_t window)> closeKeyboard;
    // Ends the keyboards the program started, with the program.
    std::function<void()> endKeyboard;
    // True when a handwriting recognizer is registered.
    std::function<bool()> recognizerAvailable;
    // Tells the teacher that the keyboard could not be started and why, modal over the pad window.
    std::function<void(KWSWindow* owner, KSA_KEYBOARD_FAILURE why)> keyboardError;
    std::function<void(const char16_t* topic)> showHelp;
    std::function<void()> requestShutdown;
    // True while the system shuts the program down.
    std::function<bool()> isShuttingDown;
    // Types text into the window that has the keyboard focus; line feeds become spaces when asked.
    std::function<void(std::u16string_view text, bool lineFeedAsSpace)> typeText;
    // The text read from ink strokes, each word followed by a space; empty when nothing was read.
    std::function<std::u16string(const std::vector<KDKPtr<KOMObject>>& strokes)> recognizeStrokes;
};

// The handwriting of the strokes through the first handwriting recognizer of the core's
// recognition manager: the plain text of each text object it gives, each followed by a space.
std::u16string KSARecognizeStrokes(const std::vector<KDKPtr<KOMObject>>& strokes);

// The program's links: "onboard" on the X display, the recognition manager of the core, a
// message box, the help service and the core's shut-down.
KSA_SCRIBEPAD_LINKS KSADefaultScribepadLinks();
