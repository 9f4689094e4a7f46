// The module library's one export.
#include <new>

#include "KOSModuleUSBImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleUSBImpl(root);
    return *module != nullptr;
}
