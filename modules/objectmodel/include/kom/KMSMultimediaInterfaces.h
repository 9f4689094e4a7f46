// The multimedia system's clip and player as the object model uses them, declared by the
// multimedia module.
#pragma once

#include "kms/KMSMultimedia.h"
