// The engine library of the process: loaded by its full path from the module's own folder
// (system/inkreader/inkengine.so) and bound through its twenty entry points, all of which must be
// there. One load and one table, shared by both recognizers.
#pragma once

#include <string>

#include "kir/KIREngineInterface.h"

struct KIREngineTable {
    voCreateEngineFn CreateEngine;
    voDestroyEngineFn DestroyEngine;
    voGetErrorFn GetError;
    voSetErrorFn SetError;
    voGetInterfaceFn GetInterface;
    voImplementsFn Implements;
    voIsCompatibleFn IsCompatible;
    voGetTypePropertyFn GetTypeProperty;
    voSetTypePropertyFn SetTypeProperty;
    voCreateObjectFn CreateObject;
    voCreateObjectExFn CreateObjectEx;
    voLoadObjectFn LoadObject;
    voMakeObjectFn MakeObject;
    voStoreObjectFn StoreObject;
    voAcquireObjectFn AcquireObject;
    voReleaseObjectFn ReleaseObject;
    voIsSameFn IsSame;
    voGetTypeFn GetType;
    voGetPropertyFn GetProperty;
    voSetPropertyFn SetProperty;
};

// The bound entry points; all null while no engine is bound.
extern KIREngineTable KIREngine;

// The engine's file name inside the module's folder.
inline constexpr const char* KIR_ENGINE_FILE = "inkengine.so";

// The module's own folder, <install>/system/inkreader, or empty when it cannot be entered.
std::u16string KIRModuleFolder();

// Loads `folder`/inkengine.so and binds every entry point. Only that folder is tried: with an
// empty folder nothing is loaded. A missing entry point unloads the library again. False, with
// the table null, on any failure; nothing is logged.
bool KIRLoadEngine(const std::u16string& folder);
// Unloads the library and clears the table.
void KIRUnloadEngine();
bool KIREngineLoaded();

// The function at `index` of interface `id` of the bound engine, as `Fn`; null when the engine,
// the interface or the function is missing.
template <class Fn>
Fn KIRFunction(voEngine engine, uint32_t id, int index)
{
    if (engine == nullptr || KIREngine.GetInterface == nullptr) return nullptr;
    const voFunction* table = KIREngine.GetInterface(engine, id);
    return table != nullptr ? reinterpret_cast<Fn>(table[index]) : nullptr;
}
