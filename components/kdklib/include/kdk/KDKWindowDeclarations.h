// What the SDK needs of the window system to attach it to a module: the window module's factory,
// manager and window system, declared by the window module itself.
#pragma once

#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"
