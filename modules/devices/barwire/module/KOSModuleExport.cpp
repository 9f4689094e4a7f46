// The module library's one export.
#include <new>

#include "KOSModuleBarImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleBarImpl(root);
    return *module != nullptr;
}
