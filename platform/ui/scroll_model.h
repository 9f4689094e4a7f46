// The values of one scroll bar, shared by a window's own bars and the "ScrollBar" control.
#pragma once

#include "kpl/scrollbar.h"

namespace kpl::ui {

// Kept within their rules: the page at most the range's length, the position within
// min .. max - max(page - 1, 0).
struct ScrollModel {
    int min = 0;
    int max = 0;
    UINT page = 0;
    int pos = 0;
    int track = 0; // the thumb's place while dragged
    bool tracking = false;
    bool given = false; // a range was ever set
    bool disabled = false; // shown without a thumb (SIF_DISABLENOSCROLL of a bar with nothing to scroll)

    int MaxPos() const;
    // Applies what info.fMask names; answers the position.
    int Apply(const SCROLLINFO& info);
    void Fill(SCROLLINFO* info) const;
};

} // namespace kpl::ui
