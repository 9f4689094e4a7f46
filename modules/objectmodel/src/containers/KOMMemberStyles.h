// Containers whose style is the merged style of their members (collections and selections).
#pragma once

#include <cmath>

#include "KOMContainerImpl.h"
#include "KOMCoreGeometry.h"

struct KOMMergedStyle {
    KOMCoreState values; // reset values: width 0, colours 0, styles 0, transparency 255
    uint32_t supported = 0;
    uint32_t defined = 0;
};

// Merges the members' styles: the supported mask gathers every member's bits; the defined mask
// keeps the bits every member defines with the same value (widths within 0.0001, the rest
// exactly); a value whose bit is lost goes back to its reset value.
KOMMergedStyle MergeMemberStyles(const std::vector<KDKPtr<KOMObject>>& members);

template <class Face>
class KOMMergedStyleImpl : public KOMForwardingContainerImpl<Face> {
public:
    using KOMForwardingContainerImpl<Face>::KOMForwardingContainerImpl;

    uint32_t GetSupportedProperties() override { return Merged().supported; }
    uint32_t GetDefinedProperties() override { return Merged().defined; }
    float GetLineWidth() override { return Merged().values.lineWidth; }
    uint32_t GetLineColor() override { return Merged().values.lineColor; }
    uint32_t GetLineStyle() override { return Merged().values.lineStyle; }
    uint32_t GetLineCaps() override { return Merged().values.lineCaps; }
    uint32_t GetFillColor() override { return Merged().values.fillColor; }
    uint8_t GetTransparency() override { return Merged().values.transparency; }

protected:
    KOMMergedStyle Merged()
    {
        KOMCoreLock lock(this);
        return MergeMemberStyles(this->children);
    }
};
