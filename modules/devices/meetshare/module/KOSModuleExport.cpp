// The module library's exports: the module, and MouseProc (KSAMouseHook.cpp).
#include <new>

#include "KOSModuleNetMeetingImpl.h"

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleNetMeetingImpl(root);
    return *module != nullptr;
}
