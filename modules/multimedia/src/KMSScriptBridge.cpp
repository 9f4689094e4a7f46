#include "KMSScriptBridge.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "KMSGeckoPluginPlayerImpl.h"
#include "KMSModuleGlobals.h"
#include "KMSMultimediaManagerImpl.h"
#include "KMSMultimediaPlayerImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSString.h"
#include "kpl/text.h"

namespace {

// ---- the identifier registry (shared by every player thread, so locked) ----

struct Registry {
    std::mutex lock;
    std::map<std::string, uintptr_t> ids;
    std::map<uintptr_t, std::string> names;
    uintptr_t next = 0;
};

Registry& Identifiers()
{
    static Registry registry;
    return registry;
}

uintptr_t Raw(NPIdentifier id) { return reinterpret_cast<uintptr_t>(id); }

// ---- the script engine's entries ----

using JSValue = uintptr_t;
struct JSClassRecord {
    const char* name;
    uint32_t flags;
    void* addProperty;
    void* delProperty;
    void* getProperty;
    void* setProperty;
    void* enumerate;
    void* resolve;
    void* convert;
    void* finalize;
    void* rest[8];
};
using JSNative = bool (*)(void* context, void* object, uint32_t argc, JSValue* argv, JSValue* result);
struct JSFunctionSpecRecord {
    const char* name;
    JSNative call;
    uint16_t nargs;
    uint16_t flags;
    uint32_t extra;
};
struct JSErrorReportRecord {
    const char* filename;
    uint32_t lineno;
};

struct ScriptEngine {
    void* library = nullptr;
    void* (*JS_malloc)(void*, size_t) = nullptr;
    void (*JS_free)(void*, void*) = nullptr;
    size_t (*JS_GetStringLength)(void*) = nullptr;
    void* (*JS_GetStringChars)(void*) = nullptr;
    bool (*JS_ConvertArgumentsVA)(void*, uint32_t, JSValue*, const char*, va_list) = nullptr;
    void* (*JS_GetContextPrivate)(void*) = nullptr;
    void (*JS_SetContextPrivate)(void*, void*) = nullptr;
    bool (*JS_DefineFunctions)(void*, void*, void*) = nullptr; // the functions table
    bool (*JS_InitStandardClasses)(void*, void*) = nullptr;
    void* (*JS_NewObject)(void*, void*, void*, void*) = nullptr; // the class record
    void* (*JS_SetErrorReporter)(void*, void*) = nullptr; // the reporter
    int32_t (*JS_SetVersion)(void*, int32_t) = nullptr;
    uint32_t (*JS_SetOptions)(void*, uint32_t) = nullptr;
    void* (*JS_NewContext)(void*, size_t) = nullptr;
    void* (*JS_Init)(uint32_t) = nullptr;
    void (*JS_ShutDown)() = nullptr;
    void (*JS_Finish)(void*) = nullptr;
    void (*JS_DestroyContext)(void*) = nullptr;
    bool (*JS_CallFunctionName)(void*, void*, const char*, uint32_t, JSValue*, JSValue*) = nullptr;
    void* (*JS_NewString)(void*, char*, size_t) = nullptr;
    bool (*JS_NewNumberValue)(void*, double, JSValue*) = nullptr;
    bool (*JS_EvaluateScript)(void*, void*, const char*, uint32_t, const char*, uint32_t, JSValue*) = nullptr;
    void* JS_FinalizeStub = nullptr;
    void* JS_ConvertStub = nullptr;
    void* JS_ResolveStub = nullptr;
    void* JS_EnumerateStub = nullptr;
    void* JS_PropertyStub = nullptr;
    void* runtime = nullptr;
};

ScriptEngine& Engine()
{
    static ScriptEngine engine;
    return engine;
}

constexpr JSValue kVoid = 0x80000001u;

template <class F>
void Resolve(void* library, F& entry, const char* name)
{
    entry = reinterpret_cast<F>(dlsym(library, name));
}

// The first argument as text, through the engine's "s" conversion (kept until the context ends).
bool ConvertStringVA(void* context, uint32_t argc, JSValue* argv, ...)
{
    ScriptEngine& e = Engine();
    if (e.JS_ConvertArgumentsVA == nullptr) return false;
    va_list list;
    va_start(list, argv);
    const bool ok = e.JS_ConvertArgumentsVA(context, argc, argv, "s", list);
    va_end(list);
    return ok;
}
bool ConvertString(void* context, uint32_t argc, JSValue* argv, char** out)
{
    return ConvertStringVA(context, argc, argv, out);
}

// A NUL-terminated copy from the C heap (freed with free), null when out of memory.
char* HeapCopy(std::string_view text)
{
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    return copy;
}

JSValue ToScriptValue(void* context, const NPVariant& variant)
{
    ScriptEngine& e = Engine();
    switch (variant.type) {
    case NPVariantType_Void:
        return kVoid;
    case NPVariantType_Null:
        return 0;
    case NPVariantType_Bool:
        return (variant.value.boolValue ? 1u : 0u) * 8 + 6;
    case NPVariantType_Int32:
    case NPVariantType_Double: {
        JSValue value = kVoid;
        const double number = variant.type == NPVariantType_Int32 ? variant.value.intValue : variant.value.doubleValue;
        if (e.JS_NewNumberValue == nullptr || !e.JS_NewNumberValue(context, number, &value)) return kVoid;
        return value;
    }
    case NPVariantType_String: {
        const uint32_t length = variant.value.stringValue.UTF8Length;
        if (length == 0 || e.JS_malloc == nullptr || e.JS_NewString == nullptr) return kVoid;
        auto* bytes = static_cast<char*>(e.JS_malloc(context, length + 1));
        if (bytes == nullptr) return kVoid;
        std::memcpy(bytes, variant.value.stringValue.UTF8Characters, length);
        bytes[length] = 0;
        void* string = e.JS_NewString(context, bytes, length);
        if (string == nullptr) {
            if (e.JS_free != nullptr) e.JS_free(context, bytes);
            return kVoid;
        }
        return reinterpret_cast<JSValue>(string) | 4;
    }
    default:
        return kVoid;
    }
}

bool ToVariant(void* context, JSValue value, NPVariant* out)
{
    const JSValue tag = value & 7;
    if (value == kVoid) {
        out->type = NPVariantType_Void;
        return true;
    }
    if (value == 0) {
        out->type = NPVariantType_Null;
        return true;
    }
    if (tag == 0) return false; // an object
    if (tag == 6) {
        out->type = NPVariantType_Bool;
        out->value.boolValue = value > 7;
        return true;
    }
    if (value & 1) {
        out->type = NPVariantType_Int32;
        out->value.intValue = static_cast<int32_t>(static_cast<intptr_t>(value) >> 1);
        return true;
    }
    if (tag == 2) {
        out->type = NPVariantType_Double;
        std::memcpy(&out->value.doubleValue, reinterpret_cast<const void*>(value & ~JSValue{7}), sizeof(double));
        return true;
    }
    if (tag == 4) {
        char* text = nullptr;
        JSValue argument = value;
        if (ConvertString(context, 1, &argument, &text) && text != nullptr) {
            const std::string_view chars(text);
            if (char* copy = HeapCopy(chars)) {
                out->type = NPVariantType_String;
                out->value.stringValue = {copy, static_cast<uint32_t>(chars.size())};
            }
        }
        return true;
    }
    return false;
}

void Reporter(void*, const char* message, void* record)
{
    const auto* report = static_cast<const JSErrorReportRecord*>(record);
    std::fprintf(stderr, "%s:%u:%s\n", report != nullptr && report->filename != nullptr ? report->filename : "<no filename>",
                 report != nullptr ? report->lineno : 0u, message != nullptr ? message : "");
}

// The player a script context was made for.
KMSGeckoPluginPlayerCommonImpl* ContextPlayer(void* context)
{
    ScriptEngine& e = Engine();
    return e.JS_GetContextPrivate != nullptr ? static_cast<KMSGeckoPluginPlayerCommonImpl*>(e.JS_GetContextPrivate(context))
                                             : nullptr;
}

// Keeps the strings of a property event alive until its last receiver lets go of it.
class PropertyStrings final : public KOSEventTriggerCallback {
public:
    PropertyStrings(KOSString* what, KOSString* name) : m_what(what), m_name(name) {}
    void OnTriggered() override { delete this; }

private:
    KDKPtr<KOSString> m_what;
    KDKPtr<KOSString> m_name;
};

bool SendKavraPropertyChanged(void* context, void*, uint32_t argc, JSValue* argv, JSValue* result)
{
    KMSGeckoPluginPlayerCommonImpl* player = ContextPlayer(context);
    char* text = nullptr;
    if (player == nullptr || !ConvertString(context, argc, argv, &text) || text == nullptr) return false;
    KMSMultimediaPlayerImpl* owner = player->Owner();
    if (owner != nullptr && KDKObjectFactory.IsValid()) {
        KDKPtr<KOSString> what, name;
        KDKObjectFactory->CreateString(u"KMS_PROPERTY_CHANGED", &what);
        KDKObjectFactory->CreateString(kpl::FromUtf8(text).c_str(), &name);
        KMS_PROPERTY_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KMSEventCode(2, 1);
        record.player = owner;
        record.playerAccessor = KOSEventAccessor;
        record.what = what.Get();
        record.whatAccessor = KOSEventAccessor;
        record.name = name.Get();
        record.nameAccessor = KOSEventAccessor;
        KDKPtr<KOSEventSource> source;
        if (owner->GetEventSource(&source))
            KMSCastEvent(source.Get(), &record, new PropertyStrings(what.Get(), name.Get()));
        if (KMSModule().manager != nullptr && KMSModule().manager->Source() != nullptr) {
            KMS_PROPERTY_EVENT_DATA second = record;
            KMSCastEvent(KMSModule().manager->Source(), &second, new PropertyStrings(what.Get(), name.Get()));
        }
    }
    *result = kVoid;
    return true;
}

bool KavraLog(void* context, void*, uint32_t argc, JSValue* argv, JSValue* result)
{
    KMSGeckoPluginPlayerCommonImpl* player = ContextPlayer(context);
    char* text = nullptr;
    if (player == nullptr || !ConvertString(context, argc, argv, &text)) return false;
    *result = kVoid;
    return true;
}

// The global object's class: the engine's stubs, filled when the engine is loaded.
JSClassRecord g_globalClass{};

void FillGlobalClass()
{
    ScriptEngine& e = Engine();
    JSClassRecord c{};
    c.name = "global";
    c.flags = 0x42100;
    c.addProperty = c.delProperty = c.getProperty = c.setProperty = e.JS_PropertyStub;
    c.enumerate = e.JS_EnumerateStub;
    c.resolve = e.JS_ResolveStub;
    c.convert = e.JS_ConvertStub;
    c.finalize = e.JS_FinalizeStub;
    g_globalClass = c;
}

JSFunctionSpecRecord g_globalFunctions[] = {
    {"SendKavraPropertyChanged", SendKavraPropertyChanged, 1, 0, 0},
    {"KavraLog", KavraLog, 1, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

// ---- the window script object ----

KMSGeckoPluginPlayerCommonImpl* WindowPlayer(NPObject* object)
{
    return object != nullptr ? reinterpret_cast<KMSGeckoNPObjectImpl*>(object)->player : nullptr;
}

bool NameIs(NPIdentifier id, const char* wanted)
{
    std::string name;
    return KMSIdentifierName(id, &name) && name == wanted;
}

NPObject* WAllocate(NPP, NPClass*) { return nullptr; }
void WNothing(NPObject*) {}
bool WHasMethod(NPObject*, NPIdentifier name) { return NameIs(name, "toString"); }
bool WInvoke(NPObject* object, NPIdentifier name, const NPVariant* arguments, uint32_t count, NPVariant* result)
{
    KMSGeckoPluginPlayerCommonImpl* player = WindowPlayer(object);
    std::string text;
    if (player == nullptr || result == nullptr || !KMSIdentifierName(name, &text)) return false;
    if (text == "toString") {
        const std::string address = "file://" + player->MovieUrl();
        char* copy = HeapCopy(address);
        if (copy == nullptr) return false;
        result->type = NPVariantType_String;
        result->value.stringValue = {copy, static_cast<uint32_t>(address.size())};
        return true;
    }
    return player->CallJavascriptMethod(text.c_str(), arguments, count, result);
}
bool WInvokeDefault(NPObject*, const NPVariant*, uint32_t, NPVariant*) { return false; }
bool WHasProperty(NPObject*, NPIdentifier name) { return NameIs(name, "top") || NameIs(name, "location"); }
bool WGetProperty(NPObject* object, NPIdentifier name, NPVariant* result)
{
    if (result == nullptr || !(NameIs(name, "top") || NameIs(name, "location"))) return false;
    result->type = NPVariantType_Object;
    result->value.objectValue = KMSRetainObject(object);
    return true;
}
bool WSetProperty(NPObject*, NPIdentifier, const NPVariant*) { return false; }
bool WRemoveProperty(NPObject*, NPIdentifier) { return false; }
bool WEnumerate(NPObject*, NPIdentifier**, uint32_t*) { return false; }
bool WConstruct(NPObject*, const NPVariant*, uint32_t, NPVariant*) { return false; }

} // namespace

// ---- identifiers ----

NPIdentifier KMSGetStringIdentifier(const char* name)
{
    if (name == nullptr) return nullptr;
    Registry& r = Identifiers();
    std::lock_guard lock(r.lock);
    const auto found = r.ids.find(name);
    if (found != r.ids.end()) return reinterpret_cast<NPIdentifier>(found->second);
    const uintptr_t id = r.next++ * 8 + 4;
    r.ids.emplace(name, id);
    r.names.emplace(id, name);
    return reinterpret_cast<NPIdentifier>(id);
}

void KMSGetStringIdentifiers(const char** names, int32_t count, NPIdentifier* out)
{
    if (names == nullptr || out == nullptr) return;
    for (int32_t i = 0; i < count; ++i) out[i] = KMSGetStringIdentifier(names[i]);
}

NPIdentifier KMSGetIntIdentifier(int32_t value)
{
    return reinterpret_cast<NPIdentifier>(static_cast<uintptr_t>(static_cast<uint32_t>(value) * 8u + 1u));
}

bool KMSIdentifierIsString(NPIdentifier id) { return (Raw(id) & 4) != 0; }

bool KMSIdentifierName(NPIdentifier id, std::string* out)
{
    Registry& r = Identifiers();
    std::lock_guard lock(r.lock);
    const auto found = r.names.find(Raw(id));
    if (found == r.names.end()) return false;
    *out = found->second;
    return true;
}

char* KMSUTF8FromIdentifier(NPIdentifier id)
{
    std::string name;
    if (!KMSIdentifierName(id, &name)) return nullptr;
    return HeapCopy(name);
}

int32_t KMSIntFromIdentifier(NPIdentifier id) { return static_cast<int32_t>(static_cast<uint32_t>(Raw(id))) >> 3; }

// ---- objects and variants ----

NPObject* KMSCreateObject(NPP instance, NPClass* type)
{
    NPObject* object = type != nullptr && type->allocate != nullptr ? type->allocate(instance, type)
                                                                    : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
    if (object == nullptr) return nullptr;
    object->_class = type;
    object->referenceCount = 1;
    return object;
}

NPObject* KMSRetainObject(NPObject* object)
{
    if (object != nullptr) ++object->referenceCount;
    return object;
}

void KMSReleaseObject(NPObject* object)
{
    if (object == nullptr || object->referenceCount == 0) return;
    if (--object->referenceCount != 0) return;
    if (object->_class != nullptr && object->_class->deallocate != nullptr) object->_class->deallocate(object);
    else std::free(object);
}

void KMSReleaseVariantValue(NPVariant* variant)
{
    if (variant == nullptr) return;
    if (variant->type == NPVariantType_String) std::free(const_cast<char*>(variant->value.stringValue.UTF8Characters));
    else if (variant->type == NPVariantType_Object) KMSReleaseObject(variant->value.objectValue);
    variant->type = NPVariantType_Void;
    variant->value.objectValue = nullptr;
}

#define KMS_FORWARD(entry, ...)                                                                              \
    if (instance == nullptr || object == nullptr || object->_class == nullptr || object->_class->entry == nullptr) \
        return false;                                                                                        \
    return object->_class->entry(__VA_ARGS__)

bool KMSInvoke(NPP instance, NPObject* object, NPIdentifier name, const NPVariant* arguments, uint32_t count,
               NPVariant* result)
{
    KMS_FORWARD(invoke, object, name, arguments, count, result);
}
bool KMSInvokeDefault(NPP instance, NPObject* object, const NPVariant* arguments, uint32_t count, NPVariant* result)
{
    KMS_FORWARD(invokeDefault, object, arguments, count, result);
}
bool KMSGetProperty(NPP instance, NPObject* object, NPIdentifier name, NPVariant* result)
{
    KMS_FORWARD(getProperty, object, name, result);
}
bool KMSSetProperty(NPP instance, NPObject* object, NPIdentifier name, const NPVariant* value)
{
    KMS_FORWARD(setProperty, object, name, value);
}
bool KMSRemoveProperty(NPP instance, NPObject* object, NPIdentifier name) { KMS_FORWARD(removeProperty, object, name); }
bool KMSHasProperty(NPP instance, NPObject* object, NPIdentifier name) { KMS_FORWARD(hasProperty, object, name); }
bool KMSHasMethod(NPP instance, NPObject* object, NPIdentifier name) { KMS_FORWARD(hasMethod, object, name); }
bool KMSEnumerate(NPP instance, NPObject* object, NPIdentifier** names, uint32_t* count)
{
    KMS_FORWARD(enumerate, object, names, count);
}
#undef KMS_FORWARD

bool KMSEvaluate(NPP instance, NPObject*, NPString* script, NPVariant* result)
{
    KMSGeckoPluginPlayerCommonImpl* player = KMSGeckoPluginPlayerCommonImpl::FromInstance(instance);
    if (player == nullptr || script == nullptr) return false;
    return player->Evaluate(*script, result);
}

NPClass* KMSWindowObjectClass()
{
    static NPClass type{3,           WAllocate,        WNothing,       WNothing,     WHasMethod,
                        WInvoke,     WInvokeDefault,   WHasProperty,   WGetProperty, WSetProperty,
                        WRemoveProperty, WEnumerate, WConstruct};
    return &type;
}

// ---- the engine ----

bool KMSLoadScriptEngine()
{
    ScriptEngine& e = Engine();
    if (e.library != nullptr) return true;
    const std::u16string folder = KMSGetModuleFolder();
    if (folder.empty()) return false;
    const std::string path = kpl::ToUtf8(folder) + "/js32.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    Resolve(library, e.JS_malloc, "JS_malloc");
    Resolve(library, e.JS_free, "JS_free");
    Resolve(library, e.JS_GetStringLength, "JS_GetStringLength");
    Resolve(library, e.JS_GetStringChars, "JS_GetStringChars");
    Resolve(library, e.JS_ConvertArgumentsVA, "JS_ConvertArgumentsVA");
    Resolve(library, e.JS_GetContextPrivate, "JS_GetContextPrivate");
    Resolve(library, e.JS_SetContextPrivate, "JS_SetContextPrivate");
    Resolve(library, e.JS_DefineFunctions, "JS_DefineFunctions");
    Resolve(library, e.JS_InitStandardClasses, "JS_InitStandardClasses");
    Resolve(library, e.JS_NewObject, "JS_NewObject");
    Resolve(library, e.JS_SetErrorReporter, "JS_SetErrorReporter");
    Resolve(library, e.JS_SetVersion, "JS_SetVersion");
    Resolve(library, e.JS_SetOptions, "JS_SetOptions");
    Resolve(library, e.JS_NewContext, "JS_NewContext");
    Resolve(library, e.JS_Init, "JS_Init");
    Resolve(library, e.JS_ShutDown, "JS_ShutDown");
    Resolve(library, e.JS_Finish, "JS_Finish");
    Resolve(library, e.JS_DestroyContext, "JS_DestroyContext");
    Resolve(library, e.JS_CallFunctionName, "JS_CallFunctionName");
    Resolve(library, e.JS_NewString, "JS_NewString");
    Resolve(library, e.JS_NewNumberValue, "JS_NewNumberValue");
    Resolve(library, e.JS_EvaluateScript, "JS_EvaluateScript");
    e.JS_FinalizeStub = dlsym(library, "JS_FinalizeStub");
    e.JS_ConvertStub = dlsym(library, "JS_ConvertStub");
    e.JS_ResolveStub = dlsym(library, "JS_ResolveStub");
    e.JS_EnumerateStub = dlsym(library, "JS_EnumerateStub");
    e.JS_PropertyStub = dlsym(library, "JS_PropertyStub");
    e.library = library; // kept for the life of the process
    FillGlobalClass();
    return true;
}

bool KMSScriptEngineLoaded() { return Engine().library != nullptr; }

void KMSUnloadScriptEngine()
{
    ScriptEngine& e = Engine();
    KMSEndJavascript();
    if (e.library != nullptr) dlclose(e.library);
    e = ScriptEngine{};
    FillGlobalClass();
}

bool KMSInitializeJavascript()
{
    ScriptEngine& e = Engine();
    if (e.library == nullptr) return true; // no engine: players run without scripts
    if (e.runtime != nullptr) return true;
    e.runtime = e.JS_Init != nullptr ? e.JS_Init(0x800000) : nullptr;
    if (e.runtime == nullptr) {
        KMSLog("KMSGeckoPluginPlayerCommonImpl::InitializeJavascript", 2, nullptr, u"Failed to create new javascript runtime");
        if (e.JS_ShutDown != nullptr) e.JS_ShutDown();
        return false;
    }
    return true;
}

void KMSEndJavascript()
{
    ScriptEngine& e = Engine();
    if (e.runtime == nullptr) return;
    if (e.JS_Finish != nullptr) e.JS_Finish(e.runtime);
    if (e.JS_ShutDown != nullptr) e.JS_ShutDown();
    e.runtime = nullptr;
}

bool KMSCreateJavascriptContext(KMSGeckoPluginPlayerCommonImpl* player, void** context, void** global)
{
    ScriptEngine& e = Engine();
    *context = *global = nullptr;
    if (e.runtime == nullptr) return true;
    void* made = e.JS_NewContext != nullptr ? e.JS_NewContext(e.runtime, 8192) : nullptr;
    if (made == nullptr) {
        KMSLog("KMSGeckoPluginPlayerCommonImpl::CreateJavascriptContext", 2, player, u"Failed to create new javascript context");
        return false;
    }
    if (e.JS_SetOptions != nullptr) e.JS_SetOptions(made, 4);
    if (e.JS_SetVersion != nullptr) e.JS_SetVersion(made, 180);
    if (e.JS_SetErrorReporter != nullptr) e.JS_SetErrorReporter(made, reinterpret_cast<void*>(Reporter));
    const char16_t* failure = nullptr;
    void* object = e.JS_NewObject != nullptr ? e.JS_NewObject(made, &g_globalClass, nullptr, nullptr) : nullptr;
    if (object == nullptr) failure = u"Failed to create new javascript object";
    else if (e.JS_InitStandardClasses == nullptr || !e.JS_InitStandardClasses(made, object))
        failure = u"Failed to initialize standard classes";
    else if (e.JS_DefineFunctions == nullptr || !e.JS_DefineFunctions(made, object, g_globalFunctions))
        failure = u"Failed to define global functions";
    if (failure != nullptr) {
        KMSLog("KMSGeckoPluginPlayerCommonImpl::CreateJavascriptContext", 2, player, failure);
        if (e.JS_DestroyContext != nullptr) e.JS_DestroyContext(made);
        return false;
    }
    if (e.JS_SetContextPrivate != nullptr) e.JS_SetContextPrivate(made, player);
    *context = made;
    *global = object;
    return true;
}

void KMSDestroyJavascriptContext(void** context, void** global)
{
    if (*context != nullptr && Engine().JS_DestroyContext != nullptr) Engine().JS_DestroyContext(*context);
    *context = *global = nullptr;
}

bool KMSCallJavascriptMethod(void* context, void* global, const char* name, const NPVariant* arguments,
                             uint32_t count, NPVariant* result)
{
    ScriptEngine& e = Engine();
    if (context == nullptr || global == nullptr || e.JS_CallFunctionName == nullptr) return false;
    std::vector<JSValue> values(count);
    for (uint32_t i = 0; i < count; ++i) values[i] = ToScriptValue(context, arguments[i]);
    JSValue value = kVoid;
    if (!e.JS_CallFunctionName(context, global, name, count, values.data(), &value)) {
        if (KDKDebug.IsValid())
            KDKDebug->Log("mediakit", __LINE__, "KMSGeckoPluginPlayerCommonImpl::CallJavascriptMethod", 2, KOS_LOG_RING, 0,
                          nullptr, u"CallFunctionName '%hs' failed", name);
        return false;
    }
    return result != nullptr && ToVariant(context, value, result);
}

bool KMSEvaluateScript(void* context, void* global, const NPString& script, NPVariant* result)
{
    ScriptEngine& e = Engine();
    if (context == nullptr) return false;
    if (script.UTF8Length == 0xFFFFFFFFu || e.JS_EvaluateScript == nullptr) return false;
    std::string text(script.UTF8Characters != nullptr ? script.UTF8Characters : "",
                     script.UTF8Characters != nullptr ? script.UTF8Length : 0);
    text = text.c_str(); // up to the first NUL
    JSValue value = kVoid;
    if (!e.JS_EvaluateScript(context, global, text.c_str(), static_cast<uint32_t>(text.size()), "", 0, &value))
        return false;
    if (result != nullptr) ToVariant(context, value, result);
    return true;
}
