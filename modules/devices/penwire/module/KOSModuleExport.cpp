// The module library's one export.
#include <new>

#include "KOSModuleOrlithImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleOrlithImpl(root);
    return *module != nullptr;
}
