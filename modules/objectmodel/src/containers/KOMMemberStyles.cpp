#include "KOMMemberStyles.h"

KOMMergedStyle MergeMemberStyles(const std::vector<KDKPtr<KOMObject>>& members)
{
    KOMMergedStyle merged;
    if (members.empty()) return merged;
    KOMObject* first = members.front().Get();
    merged.supported = first->GetSupportedProperties();
    merged.defined = first->GetDefinedProperties();
    KOMCoreState& v = merged.values;
    v.lineWidth = first->GetLineWidth();
    v.lineColor = first->GetLineColor();
    v.lineStyle = first->GetLineStyle();
    v.lineCaps = first->GetLineCaps();
    v.fillColor = first->GetFillColor();
    v.transparency = first->GetTransparency();
    const KOMCoreState reset;
    for (size_t i = 1; i < members.size(); ++i) {
        KOMObject* m = members[i].Get();
        merged.supported |= m->GetSupportedProperties();
        merged.defined &= m->GetDefinedProperties();
        const auto drop = [&](uint32_t bit, bool differs, auto reset_value) {
            if ((merged.defined & bit) && differs) {
                merged.defined &= ~bit;
                reset_value();
            }
        };
        drop(KOM_PROP_LINE_WIDTH, std::fabs(v.lineWidth - m->GetLineWidth()) >= KOM_TOLERANCE,
             [&] { v.lineWidth = reset.lineWidth; });
        drop(KOM_PROP_LINE_COLOR, v.lineColor != m->GetLineColor(), [&] { v.lineColor = reset.lineColor; });
        drop(KOM_PROP_LINE_STYLE, v.lineStyle != m->GetLineStyle(), [&] { v.lineStyle = reset.lineStyle; });
        drop(KOM_PROP_LINE_CAPS, v.lineCaps != m->GetLineCaps(), [&] { v.lineCaps = reset.lineCaps; });
        drop(KOM_PROP_FILL_COLOR, v.fillColor != m->GetFillColor(), [&] { v.fillColor = reset.fillColor; });
        drop(KOM_PROP_TRANSPARENCY, v.transparency != m->GetTransparency(),
             [&] { v.transparency = reset.transparency; });
    }
    return merged;
}
