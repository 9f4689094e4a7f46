// The module library's one export.
#include <new>

#include "KOSModuleDeviceImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleDeviceImpl(root);
    return *module != nullptr;
}
