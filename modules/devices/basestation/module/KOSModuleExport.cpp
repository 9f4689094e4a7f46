// The module library's one export.
#include <new>

#include "KOSModuleHubDeviceImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleHubDeviceImpl(root);
    return *module != nullptr;
}
