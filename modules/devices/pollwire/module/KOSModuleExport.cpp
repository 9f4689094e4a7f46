// The module library's one export.
#include <new>

#include "KOSModuleVoteProtocolImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleVoteProtocolImpl(root);
    return *module != nullptr;
}
