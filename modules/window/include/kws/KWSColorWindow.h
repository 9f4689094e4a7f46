// KWSColorWindow: the colour dialog. Made by KWSWindowFactory::CreateColorWindow; run with
// KWSModalWindow::DoModal (1 when the user confirmed a colour, else 0). Its sixteen custom colours
// are shared by every colour window of the process and kept in the window system's settings.
#pragma once

#include <cstdint>

#include "kws/KWSModalWindow.h"

KOS_DEFINE_ID(IID_KWSColorWindow, "{67D82952-DD72-4A40-B2C4-80621B37BA83}");

class KWSColorWindow : public KWSModalWindow {
public:
    // The colour, 0xAARRGGBB: the start colour before a run, the chosen (opaque) one after a
    // confirmed run.
    virtual void SetColor(uint32_t colour) = 0;
    virtual uint32_t GetColor() = 0;
};
