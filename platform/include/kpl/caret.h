// Carets: the blinking text cursor of the thread's focus window.
//
// One caret per thread, as on Windows. It blinks on the thread's message clock (a thread timer
// dispatched by the thread's message loop) and is drawn by EndPaint over what the window painted,
// so a caret shows only in windows that paint through BeginPaint / EndPaint.
#pragma once

#include "kpl/export.h"
#include "kpl/gdi.h"
#include "kpl/window.h"

namespace kpl {

// CreateCaret: gives `hwnd` the thread's caret, hidden, at (0, 0); any previous caret of the
// thread goes. Notes: only solid carets exist here (`bitmap` must be null, else
// ERROR_NOT_SUPPORTED); a width or height of 0 means one pixel or the UI line height.
KPL_API bool CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
// DestroyCaret: false (ERROR_ACCESS_DENIED) when the thread has no caret.
KPL_API bool DestroyCaret();
// ShowCaret / HideCaret: hiding is counted; the caret shows when every hide has been undone.
// Null names the thread's caret window; another window than the caret's fails.
KPL_API bool ShowCaret(HWND hwnd);
KPL_API bool HideCaret(HWND hwnd);
// SetCaretPos / GetCaretPos: in the caret window's client coordinates. Moving the caret shows
// it at once (the blink starts over).
KPL_API bool SetCaretPos(int x, int y);
KPL_API bool GetCaretPos(POINT* point);
// GetCaretBlinkTime / SetCaretBlinkTime: the time each blink phase lasts, 530 ms at first.
KPL_API UINT GetCaretBlinkTime();
KPL_API bool SetCaretBlinkTime(UINT milliseconds);

} // namespace kpl
