// The window system services: the id under which the window module registers them. Their
// operations are declared here as they are built.
#pragma once

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KWSWindowSystem, "{44919CBC-7FF4-44F6-A6B1-A19FB31F8857}");

class KWSWindowSystem : public KOSInterface {};
