#include "KWSWindowImpl.h"

using namespace kpl;

KWSWindowImpl::KWSWindowImpl(const char16_t* text, float x, float y, float width, float height, uint32_t style,
                             uint32_t placement, KWSWindow* parent)
    : KWSWindowBase(KWS_CORE_COLLECT_POINTS | KWS_CORE_NATIVE_TEXT),
      m_buffered((style & (KWS_STYLE_DOUBLE_BUFFER | KWS_STYLE_WHOLE_BUFFER)) != 0)
{
    Create(this, style, KWS_TYPE_WINDOW, text, x, y, width, height, placement, parent, true, nullptr, 0, 0, 0);
}

KWSWindowImpl::~KWSWindowImpl() = default;

uint32_t KWSWindowImpl::GetStyle()
{
    // The buffer is per paint (never whole-client), so only 0x4000 is reported.
    return CoreGetStyle() | (m_buffered && IsCreated() ? static_cast<uint32_t>(KWS_STYLE_DOUBLE_BUFFER) : 0u);
}

bool KWSWindowImpl::ModifyStyle(uint32_t remove, uint32_t add)
{
    if (((remove | add) & (KWS_STYLE_DOUBLE_BUFFER | KWS_STYLE_WHOLE_BUFFER)) != 0) return false;
    return CoreModifyStyle(remove, add);
}

uint32_t KWSWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    KWSWindowCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result); // asks for the leave notification
    if (hwnd != GetWindowHandle()) return KWS_PRE_CONTINUE;
    if (IsOwnInput(message)) {
        HandleInput(message, wParam, lParam, true);
        return KWS_PRE_DEFAULT;
    }
    switch (message) {
    case WM_PAINT:
        Paint();
        *result = 0;
        return KWS_PRE_HANDLED;
    case WM_ERASEBKGND:
        *result = 1;
        return KWS_PRE_HANDLED;
    default:
        return KWS_PRE_CONTINUE;
    }
}

void KWSWindowImpl::Paint() { KWSPaintWindow(this, m_buffered); }
