#include <new>

#include "KOSModuleImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleImpl(root);
    return *module != nullptr;
}
