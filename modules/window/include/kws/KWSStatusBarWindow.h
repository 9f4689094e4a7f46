// The status bar: panes along the bottom of its owner, each with a text and an optional small
// icon, addressed by 16-bit ids (the list operations). The first pane takes the width the others
// leave; every other pane is as wide as its content, or has a fixed width. A left double click on
// a pane casts a command event with the pane's id.
#pragma once

#include <cstdint>

#include "kws/KWSListWindow.h"

KOS_DEFINE_ID(IID_KWSStatusBarWindow, "{CEC989B9-17A2-4B5F-8CF3-F742D3BB0F9D}");

class KWSStatusBarWindow : public KWSListWindow {
public:
    // The pane's fixed width; -1 when its width follows its content or no pane has the id.
    virtual int32_t GetItemWidth(uint16_t id) = 0;
    // -1: the width follows the content from now on; else a fixed width. True.
    virtual bool SetItemWidth(uint16_t id, int32_t width) = 0;
};
