// The module library's one export.
#include <new>

#include "KOSModuleControlPanelImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleControlPanelImpl(root);
    return *module != nullptr;
}
