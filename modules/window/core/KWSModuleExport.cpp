// The module library's one export.
#include "KWSModule.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = KWSNewModule(root);
    return *module != nullptr;
}
