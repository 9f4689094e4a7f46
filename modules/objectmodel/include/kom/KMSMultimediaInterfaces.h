// The multimedia system's clip and player as the object model uses them; declared with the
// SDK's multimedia declarations.
#pragma once

#include "kdk/KDKMultimediaDeclarations.h"
