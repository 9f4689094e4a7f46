// What the SDK needs of the multimedia system to attach it to a module: the multimedia module's
// services, declared by the module itself.
#pragma once

#include "kms/KMSMultimedia.h"
