// The module library's one export.
#include "KGSModuleFaces.h"
#include "kos/KOSModule.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = KGSNewModule(root);
    return *module != nullptr;
}
