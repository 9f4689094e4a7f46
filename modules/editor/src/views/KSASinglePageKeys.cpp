// KSASinglePageWindow: the keys of the page window. The arrows nudge the selection (one screen
// pixel, or one grid step when snapping) or scroll the page; Shift and Control re-shape what is
// being drawn or rubber-banded at once. While a clip plays in place, its player takes every key
// and character. Command shortcuts are the host's menus' hot keys.
#include <algorithm>

#include "KSASinglePageSupport.h"
#include "KSASinglePageWindow.h"
#include "regions/KSARegionManager.h"
#include "kdk/KDKCore.h"
#include "kom/KOMTypes.h"
#include "kos/KOSSystem.h"
#include "kws/KWSRangeWindow.h"

namespace {

constexpr uint8_t kKeyShift = 78;
constexpr uint8_t kKeyControl = 79;
constexpr uint8_t kKeyLeft = 100;
constexpr uint8_t kKeyUp = 101;
constexpr uint8_t kKeyRight = 102;
constexpr uint8_t kKeyDown = 103;

bool IsArrowKey(uint8_t key) { return key >= kKeyLeft && key <= kKeyDown; }
bool IsModifierKey(uint8_t key) { return key == kKeyShift || key == kKeyControl; }

} // namespace

void KSASinglePageWindow::OnKeyDown(KWSWindow* window, uint8_t key)
{
    if (!IsPageWindow(window) || !m_selection.IsValid()) return;
    KDKPtr<KMSMultimediaPlayer> clip;
    if (GetActiveMultimedia(nullptr, &clip, true, nullptr)) {
        clip->OnKeyDown(key);
        return;
    }
    const bool vertical = key == kKeyUp || key == kKeyDown;
    const float sign = key == kKeyUp || key == kKeyLeft ? -1.0f : 1.0f;
    if (IsArrowKey(key) && m_selection->GetChildCount() > 0) {
        float distance = 1.0f;
        if (m_manager != nullptr && m_manager->GetSnapToGrid()) {
            distance = static_cast<float>(m_manager->GetGridSpacing());
        } else if (m_viewTransform.IsValid()) {
            const auto scale = vertical ? m_viewTransform->GetScaleY() : m_viewTransform->GetScaleX();
            if (scale != 0.0) distance = static_cast<float>(1.0 / scale);
        }
        InvalidateSelection();
        m_selection->Move(vertical ? 0.0f : sign * distance, vertical ? sign * distance : 0.0f, 0, 0.0f);
        if (m_regionManager) m_regionManager->CheckMovedObjects(m_selection.Get());
        InvalidateSelection();
        FlushRedraw(false);
    } else if (IsArrowKey(key)) {
        KDKPtr<KWSRangeWindow> bar =
            KSAScrollBar(m_scrollWindow.Get(), vertical ? KWS_SCROLL_BAR_VERTICAL : KDK_SCROLL_BAR_HORIZONTAL);
        if (bar.IsValid() && bar->IsVisible()) {
            int32_t minimum = 0, maximum = 0;
            bar->GetRange(&minimum, &maximum);
            const int64_t step = bar->GetLineSize();
            const int64_t wanted = bar->GetRangePosition() + (sign < 0 ? -step : step);
            // A step past either end stops at that end, so that the ends can be reached.
            bar->SetRangePosition(static_cast<int32_t>(std::clamp<int64_t>(wanted, minimum, maximum)));
        }
    }
    if (key == kKeyShift && m_strokeInProgress) ReshapeWithModifiers();
    if (key != m_lastKey && IsModifierKey(key) && m_gesture == KSA_GESTURE_RUBBER_BAND) {
        const KOS_POINTF at = ToPage(m_lastLeftX, m_lastLeftY);
        UpdateRubberBand(at.x, at.y);
    }
    m_lastKey = key;
}

void KSASinglePageWindow::OnKeyUp(KWSWindow* window, uint8_t key)
{
    if (!IsPageWindow(window)) return;
    KDKPtr<KMSMultimediaPlayer> clip;
    if (GetActiveMultimedia(nullptr, &clip, true, nullptr)) {
        clip->OnKeyUp(key);
        return;
    }
    if (IsModifierKey(m_lastKey) && m_gesture == KSA_GESTURE_RUBBER_BAND) {
        const KOS_POINTF at = ToPage(m_lastLeftX, m_lastLeftY);
        UpdateRubberBand(at.x, at.y);
    }
    m_lastKey = 0xFF;
    if (key == kKeyShift && m_strokeInProgress) ReshapeWithModifiers();
}

void KSASinglePageWindow::OnChar(KWSWindow*, uint16_t character)
{
    KDKPtr<KMSMultimediaPlayer> clip;
    if (GetActiveMultimedia(nullptr, &clip, true, nullptr)) clip->OnChar(static_cast<char16_t>(character));
}

// The shape being drawn is continued where the pointer stands, with the modifiers held now.
void KSASinglePageWindow::ReshapeWithModifiers()
{
    KDKPtr<KOMObjectPen> pen;
    const uint32_t tool = GetCurrentTool(&pen);
    if (!pen.IsValid()) return;
    float spacing = 0;
    const uint32_t flags = PenFlags(tool, &spacing);
    const KOS_POINTF at = ToPage(m_lastLeftX, m_lastLeftY);
    pen->PenMove(at.x, at.y, KDKSystem.IsValid() ? KDKSystem->GetTickCount() : m_lastLeftTime, flags, spacing);
    InvalidatePenUpdateArea(pen.Get());
}
