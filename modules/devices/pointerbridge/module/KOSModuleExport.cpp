// The module library's one export.
#include <new>

#include "KOSModuleInteractiveImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleInteractiveImpl(root);
    return *module != nullptr;
}
