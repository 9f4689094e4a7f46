// The scripting side of the Flash host: the identifier registry, the browser's object and
// variant functions, the window script object's class, and the script engine library
// (system/mediakit/js32.so, loaded by name at run time; every call goes through its table of
// entries and answers 0, null or false when the entry is missing).
#pragma once

#include <cstdint>
#include <string>

#include "KMSNPAPI.h"

class KMSGeckoPluginPlayerCommonImpl;

// Identifiers: string identifiers are n x 8 + 4 in order of first request, integer ones i x 8 + 1.
NPIdentifier KMSGetStringIdentifier(const char* name);
void KMSGetStringIdentifiers(const char** names, int32_t count, NPIdentifier* out);
NPIdentifier KMSGetIntIdentifier(int32_t value);
bool KMSIdentifierIsString(NPIdentifier id);
// A copy of the name from the C heap (freed with free), null for an unregistered identifier.
char* KMSUTF8FromIdentifier(NPIdentifier id);
int32_t KMSIntFromIdentifier(NPIdentifier id);
// The name of an identifier as a string; false when it has none.
bool KMSIdentifierName(NPIdentifier id, std::string* out);

// Objects and variants.
NPObject* KMSCreateObject(NPP instance, NPClass* type);
NPObject* KMSRetainObject(NPObject* object);
void KMSReleaseObject(NPObject* object);
void KMSReleaseVariantValue(NPVariant* variant);
bool KMSInvoke(NPP, NPObject*, NPIdentifier, const NPVariant*, uint32_t, NPVariant*);
bool KMSInvokeDefault(NPP, NPObject*, const NPVariant*, uint32_t, NPVariant*);
bool KMSGetProperty(NPP, NPObject*, NPIdentifier, NPVariant*);
bool KMSSetProperty(NPP, NPObject*, NPIdentifier, const NPVariant*);
bool KMSRemoveProperty(NPP, NPObject*, NPIdentifier);
bool KMSHasProperty(NPP, NPObject*, NPIdentifier);
bool KMSHasMethod(NPP, NPObject*, NPIdentifier);
bool KMSEnumerate(NPP, NPObject*, NPIdentifier**, uint32_t*);
bool KMSEvaluate(NPP, NPObject*, NPString*, NPVariant*);

// The one class of the players' window script objects (structure version 3).
NPClass* KMSWindowObjectClass();

// The script engine. Loading answers whether the library loaded; it is kept for the process.
bool KMSLoadScriptEngine();
bool KMSScriptEngineLoaded();
// Test hook: ends the runtime and frees the engine library, so that a test's stand-in engine
// does not outlive the test.
void KMSUnloadScriptEngine();
// The process's one runtime: made when the plug-in is first initialised. Without an engine
// library there is no runtime and players run without script contexts; an engine that cannot
// make its runtime fails.
bool KMSInitializeJavascript();
void KMSEndJavascript();
// A player's context and global object; succeeds without a context when there is no runtime.
bool KMSCreateJavascriptContext(KMSGeckoPluginPlayerCommonImpl* player, void** context, void** global);
void KMSDestroyJavascriptContext(void** context, void** global);
bool KMSCallJavascriptMethod(void* context, void* global, const char* name, const NPVariant* arguments,
                             uint32_t count, NPVariant* result);
// Runs script text (up to its first NUL) in the context; false without a context.
bool KMSEvaluateScript(void* context, void* global, const NPString& script, NPVariant* result);
