// The module library's one export.
#include <new>

#include "KOSModuleHIDImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleHIDImpl(root);
    return *module != nullptr;
}
