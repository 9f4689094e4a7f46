// The module library's one export.
#include <new>

#include "KOSModuleHubImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleHubImpl(root);
    return *module != nullptr;
}
