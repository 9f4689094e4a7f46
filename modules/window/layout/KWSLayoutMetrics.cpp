#include "KWSLayoutMetrics.h"

#include <cmath>

#include "KWSModuleHelpers.h"
#include "KWSWindowCoreImpl.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphics.h"
#include "kpl/gdiplus.h"
#include "kpl/window.h"

namespace {

// The face every window of the system draws its text in (KWS_WINDOW_FONT_POINTS).
constexpr float kFontPoints = KWS_WINDOW_FONT_POINTS;

// Follows the dialog units of GetDialogBaseUnits and the metrics of GetTextMetricsW and
// DrawTextW(DT_CALCRECT) on the window's font.
// Notes:
// - Windows carry no font object here: every window measures in the system's face (above),
//   through a drawing context on the window (pango).
// - The average character width is that of the 52 Latin letters, as the platform computes it.
class DefaultLayoutMetrics final : public KWSLayoutMetrics {
public:
    void GetBaseUnits(float* horizontal, float* vertical) override
    {
        const auto units = static_cast<uintptr_t>(static_cast<uint32_t>(kpl::GetDialogBaseUnits()));
        *horizontal = kpl::LOWORD(units) * 0.25f;
        *vertical = kpl::HIWORD(units) * 0.125f;
    }

    void GetCharMetrics(KWSWindow* window, float* averageWidth, float* height) override
    {
        *averageWidth = *height = 0;
        KDKPtr<KGSGraphics> graphics = Graphics(window);
        if (!graphics.IsValid()) return;
        const std::u16string family = kpl::gdiplus::GenericSansSerifFamily();
        const KOSSIZE letters = graphics->MeasureText(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                                      family.c_str(), kFontPoints, 0, KGS_TEXT_NO_WRAP, 0);
        *averageWidth = std::floor((letters.width / 26 + 1) / 2);
        *height = std::ceil(letters.height);
    }

    void GetTextExtent(KWSWindow* window, const std::u16string& text, float* width, float* height) override
    {
        *width = *height = 0;
        KDKPtr<KGSGraphics> graphics = Graphics(window);
        if (!graphics.IsValid()) return;
        const std::u16string family = kpl::gdiplus::GenericSansSerifFamily();
        const KOSSIZE size = graphics->MeasureText(text.c_str(), family.c_str(), kFontPoints, 0, KGS_TEXT_NO_WRAP, 0);
        *width = std::ceil(size.width);
        *height = std::ceil(size.height);
    }

private:
    // A drawing context on the window; none for a window without a core or native window.
    static KDKPtr<KGSGraphics> Graphics(KWSWindow* window)
    {
        KDKPtr<KGSGraphics> graphics;
        KWSWindowCoreImpl* core = KWSWindowCoreImpl::FromWindow(window);
        if (core != nullptr && core->IsCreated()) core->CoreCreateGraphics(&graphics);
        return graphics;
    }
};

DefaultLayoutMetrics g_default;
KWSLayoutMetrics* g_metrics = nullptr;

} // namespace

KWSLayoutMetrics& KWSGetLayoutMetrics() { return g_metrics != nullptr ? *g_metrics : g_default; }

void KWSSetLayoutMetrics(KWSLayoutMetrics* metrics) { g_metrics = metrics; }
