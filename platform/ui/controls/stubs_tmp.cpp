#include "controls_internal.h"
namespace kpl::controls {
LRESULT ToolBarProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }
}
