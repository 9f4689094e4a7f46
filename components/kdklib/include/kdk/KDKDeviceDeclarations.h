// What the SDK needs of the device system to attach it to a module: the device module's
// managers and factories, declared by the device module itself.
#pragma once

#include "kcs/KCSDevice.h"
