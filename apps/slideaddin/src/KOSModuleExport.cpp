// The module library's one export, through which the core's loader makes the module object.
#include <new>

#include "KVMModelModule.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KVMModelModule(root);
    return *module != nullptr;
}
