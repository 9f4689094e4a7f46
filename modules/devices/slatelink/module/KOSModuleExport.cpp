// The module library's one export.
#include <new>

#include "KOSModuleTabletImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleTabletImpl(root);
    return *module != nullptr;
}
