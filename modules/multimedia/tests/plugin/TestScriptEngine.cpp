// A stand-in script engine for the Flash host's tests, exporting the entries the host resolves
// from system/mediakit/js32.so. It runs only what the tests need: a script "Name('text')",
// "Name()" or a whole number, calling the host's global functions or the built-in "echo" (which
// answers its first argument). Values use the host's tags: odd integers, 4 strings, 2 doubles.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define ENGINE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using JSValue = uintptr_t;
constexpr JSValue kVoid = 0x80000001u;
using JSNative = bool (*)(void*, void*, uint32_t, JSValue*, JSValue*);
struct FunctionSpec {
    const char* name;
    JSNative call;
    uint16_t nargs;
    uint16_t flags;
    uint32_t extra;
};
struct Context {
    void* priv = nullptr;
    FunctionSpec* functions = nullptr;
};
struct String {
    char* bytes;
    size_t length;
};
int g_runtime;
int g_global;
// Everything the scripts made, freed when the runtime ends (the stand-in's whole collector).
std::vector<String*> g_strings;
std::vector<double*> g_doubles;

String* NewString(char* bytes, size_t length)
{
    g_strings.push_back(new String{bytes, length});
    return g_strings.back();
}

bool Call(Context* cx, const std::string& name, uint32_t argc, JSValue* argv, JSValue* result)
{
    if (name == "echo") {
        *result = argc > 0 ? argv[0] : kVoid;
        return true;
    }
    for (FunctionSpec* f = cx->functions; f != nullptr && f->name != nullptr; ++f)
        if (name == f->name) return f->call(cx, &g_global, argc, argv, result);
    return false;
}

} // namespace

ENGINE_EXPORT void* JS_malloc(void*, size_t size) { return std::malloc(size); }
ENGINE_EXPORT void JS_free(void*, void* p) { std::free(p); }
ENGINE_EXPORT size_t JS_GetStringLength(void* s) { return static_cast<String*>(s)->length; }
ENGINE_EXPORT void* JS_GetStringChars(void* s) { return static_cast<String*>(s)->bytes; }
ENGINE_EXPORT bool JS_ConvertArgumentsVA(void*, uint32_t argc, JSValue* argv, const char* format, va_list list)
{
    if (std::strcmp(format, "s") != 0 || argc < 1 || (argv[0] & 7) != 4) return false;
    char** out = va_arg(list, char**);
    *out = reinterpret_cast<String*>(argv[0] & ~JSValue{7})->bytes;
    return true;
}
ENGINE_EXPORT void* JS_GetContextPrivate(void* cx) { return static_cast<Context*>(cx)->priv; }
ENGINE_EXPORT void JS_SetContextPrivate(void* cx, void* p) { static_cast<Context*>(cx)->priv = p; }
ENGINE_EXPORT bool JS_DefineFunctions(void* cx, void*, void* specs)
{
    static_cast<Context*>(cx)->functions = static_cast<FunctionSpec*>(specs);
    return true;
}
ENGINE_EXPORT bool JS_InitStandardClasses(void*, void*) { return true; }
ENGINE_EXPORT void* JS_NewObject(void*, void*, void*, void*) { return &g_global; }
ENGINE_EXPORT void* JS_SetErrorReporter(void*, void*) { return nullptr; }
ENGINE_EXPORT int32_t JS_SetVersion(void*, int32_t) { return 0; }
ENGINE_EXPORT uint32_t JS_SetOptions(void*, uint32_t) { return 0; }
ENGINE_EXPORT void* JS_NewContext(void*, size_t) { return new Context; }
ENGINE_EXPORT void* JS_Init(uint32_t) { return &g_runtime; }
ENGINE_EXPORT void JS_ShutDown() {}
ENGINE_EXPORT void JS_Finish(void*)
{
    for (String* string : g_strings) {
        std::free(string->bytes);
        delete string;
    }
    for (double* value : g_doubles) std::free(value);
    g_strings.clear();
    g_doubles.clear();
}
ENGINE_EXPORT void JS_DestroyContext(void* cx) { delete static_cast<Context*>(cx); }
ENGINE_EXPORT bool JS_CallFunctionName(void* cx, void*, const char* name, uint32_t argc, JSValue* argv, JSValue* result)
{
    return Call(static_cast<Context*>(cx), name, argc, argv, result);
}
ENGINE_EXPORT void* JS_NewString(void*, char* bytes, size_t length) { return NewString(bytes, length); }
ENGINE_EXPORT bool JS_NewNumberValue(void*, double d, JSValue* out)
{
    if (d == static_cast<int32_t>(d)) {
        *out = (static_cast<JSValue>(static_cast<intptr_t>(static_cast<int32_t>(d))) << 1) | 1;
        return true;
    }
    auto* stored = static_cast<double*>(std::aligned_alloc(8, sizeof(double)));
    *stored = d;
    g_doubles.push_back(stored);
    *out = reinterpret_cast<JSValue>(stored) | 2;
    return true;
}
ENGINE_EXPORT bool JS_EvaluateScript(void* cx, void*, const char* text, uint32_t length, const char*, uint32_t,
                                     JSValue* result)
{
    const std::string script(text, length);
    if (!script.empty() && script.find_first_not_of("0123456789") == std::string::npos)
        return JS_NewNumberValue(cx, std::atoi(script.c_str()), result);
    const size_t open = script.find('(');
    if (open == std::string::npos || script.back() != ')') return false;
    const std::string name = script.substr(0, open), inner = script.substr(open + 1, script.size() - open - 2);
    if (inner.empty()) return Call(static_cast<Context*>(cx), name, 0, nullptr, result);
    if (inner.size() < 2 || inner.front() != '\'' || inner.back() != '\'') return false;
    const std::string argument = inner.substr(1, inner.size() - 2);
    char* bytes = static_cast<char*>(std::malloc(argument.size() + 1));
    std::memcpy(bytes, argument.c_str(), argument.size() + 1);
    JSValue value = reinterpret_cast<JSValue>(NewString(bytes, argument.size())) | 4;
    return Call(static_cast<Context*>(cx), name, 1, &value, result);
}
ENGINE_EXPORT void JS_FinalizeStub() {}
ENGINE_EXPORT void JS_ConvertStub() {}
ENGINE_EXPORT void JS_ResolveStub() {}
ENGINE_EXPORT void JS_EnumerateStub() {}
ENGINE_EXPORT void JS_PropertyStub() {}
