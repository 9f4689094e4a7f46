// The exports of the scribehook library, which scribepad opens with dlopen and binds by name at
// each use. Windows are X window ids, except the pad window, which is the platform window the
// stroke messages (1824 to 1829, KSHHookState.h) are posted to; cursors are X cursor ids.
#pragma once

#include <cstdint>

extern "C" {
// Opens the library's X connection and thread: the left button is grabbed on the root while
// write anywhere is live, and changes of the active window are reported as 1829.
void StartHooks();
// Ends the grab, the thread and the connection.
void StopHooks();
// The window that receives the stroke messages; the second window is kept and not used.
void* SetupWindowHandles(void* padWindow, void* secondWindow);
// The cursor shown on the grab while writing; returns it.
uint32_t SetPenCursor(uint32_t cursor);
// The active window at the last press, 0 when none.
uint32_t GetCaptureWindow();
void ChangeState(uint32_t state);
void CheckIdleState();
void ChangeLiveState(bool on);
// Activates the window (through the window manager, or the input focus without one).
void SetFocusWindow(uint32_t window);
}
