// SDK functions on windows of the window system.
#pragma once

#include "kdk/KDKWindowDeclarations.h"
#include "kws/KWSWindow.h"

// The top-level window of `window`: follows GetParent while it answers a parent. One reference
// for the caller (the window itself, with a reference added, when it has no parent); null for a
// null window.
KWSWindow* KDKGetRootWindow(KWSWindow* window);
