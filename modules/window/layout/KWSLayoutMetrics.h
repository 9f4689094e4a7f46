// Where the layout engine takes its measures: the dialog base units and the font metrics of the
// windows it places. The default source asks the platform and each window's drawing context
// afresh on every use; tests install a fixed source.
#pragma once

#include <string>

class KWSWindow;

class KWSLayoutMetrics {
public:
    virtual ~KWSLayoutMetrics() = default;
    // The horizontal and vertical dialog units in pixels.
    virtual void GetBaseUnits(float* horizontal, float* vertical) = 0;
    // The average character width and the character height of the window's font, whole pixels;
    // 0 for a window that cannot be measured.
    virtual void GetCharMetrics(KWSWindow* window, float* averageWidth, float* height) = 0;
    // The box `text` takes in the window's font (lines broken only at line ends), whole pixels.
    virtual void GetTextExtent(KWSWindow* window, const std::u16string& text, float* width, float* height) = 0;
};

// The source in use. Tests replace it with KWSSetLayoutMetrics (null restores the default); the
// caller keeps the source alive while it is installed.
KWSLayoutMetrics& KWSGetLayoutMetrics();
void KWSSetLayoutMetrics(KWSLayoutMetrics* metrics);
