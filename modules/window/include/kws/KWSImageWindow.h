// The image window: one image centred on the button-face colour.
#pragma once

#include "kws/KWSWindow.h"

class KGSImage;

KOS_DEFINE_ID(IID_KWSImageWindow, "{3718D1AE-723E-4E4E-89C0-0BE921B3589D}");

class KWSImageWindow : public KWSWindow {
public:
    // A new copy of the image for the caller; false (out null) when the window shows none.
    virtual bool GetImage(KGSImage** out) = 0;
    // The window keeps its own copy (none for null) and redraws.
    virtual bool SetImage(KGSImage* image) = 0;
};
