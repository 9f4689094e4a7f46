#include "kdk/KDKAspectRatio.h"

#include <cmath>

#include "kdk/KDKGeometry.h"

void KDKFitRectToAspectRatio(KOSRECT* rect, float width, float height)
{
    if (rect == nullptr) return;
    KOSRECT r;
    KDKNormalizeRect(&r, rect->left, rect->top, rect->right, rect->bottom);
    const float oldWidth = r.right - r.left, oldHeight = r.bottom - r.top;
    constexpr float kTiny = 0.01f;
    if (std::fabs(width) < kTiny || std::fabs(height) < kTiny || std::fabs(oldWidth) < kTiny ||
        std::fabs(oldHeight) < kTiny)
        return;
    // The larger rectangle of the ratio that fits.
    float newWidth = oldWidth, newHeight = oldWidth * height / width;
    if (newHeight > oldHeight) {
        newHeight = oldHeight;
        newWidth = oldHeight * width / height;
    }
    rect->left = r.left + (oldWidth - newWidth) * 0.5f;
    rect->top = r.top + (oldHeight - newHeight) * 0.5f;
    rect->right = rect->left + newWidth;
    rect->bottom = rect->top + newHeight;
}
