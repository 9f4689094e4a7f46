// KOSLoader: finds the module libraries of a folder, loads them, obtains their module objects
// through the export KOSLoadModule and picks the modules that a set of interface ids needs.
// In the install a module library is a file "<name>.so" directly in the system folder; the
// libraries it needs in turn lie in a folder "<name>" beside it, which the library finds through
// its own run path ($ORIGIN/<name>).
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSModule.h"

KOS_DEFINE_ID(IID_KOSLoader, "{17D697E3-2F6C-11D4-9E5B-004005A3A330}");

class KOSLoader : public KOSInterface {
public:
    // Loads the library at `path` and asks its KOSLoadModule for a module object, which comes back
    // in `out` with one reference for the caller and carries the loader's KOS_MODULE_INFO. A
    // library that yields no module is freed again. False (out null) when no module was obtained.
    virtual bool LoadModule(const char16_t* path, KOSModule** out) = 0;
    // Consumes the caller's reference to `module`; when that was the last one, frees its library.
    // True when the module was destroyed and its library freed. A module that is still referenced
    // elsewhere keeps its library loaded (its code may still run) and the result is false.
    virtual bool UnloadModule(KOSModule* module) = 0;
    // Loads every module of the folder (as LoadModules) and keeps those that `wanted` (a list of
    // 16-byte id data objects, not changed) needs: the providers of the wanted ids and,
    // transitively, the providers of the ids those require. The others are unloaded. `out` is the
    // new list of selected modules, null when none was selected; with `wanted` null, every module.
    // False only when loading failed.
    virtual bool ResolveModules(const char16_t* folder, const char16_t* extension, KOSList* wanted, KOSList** out,
                                uint32_t flag) = 0;
    // Loads every file "*.<extension>" directly in the folder (the pattern ignores case; folders
    // are skipped) and hands out a new list of the modules obtained, in the order of the folder's
    // listing; one reference to the caller. A folder that cannot be entered gives an empty list.
    virtual bool LoadModules(const char16_t* folder, const char16_t* extension, KOSList** out, uint32_t flag) = 0;
    // Unloads every module of the list (as UnloadModule, consuming the list's references). The
    // modules that are still referenced elsewhere are put back into the list. True when every
    // module was unloaded.
    virtual bool UnloadModules(KOSList* modules, uint32_t flag) = 0;
};
