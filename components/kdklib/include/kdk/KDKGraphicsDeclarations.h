// What the SDK needs of the graphics system to attach it to a module: the graphics module's
// factory and manager, declared by the graphics module itself.
#pragma once

#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImageTable.h"
