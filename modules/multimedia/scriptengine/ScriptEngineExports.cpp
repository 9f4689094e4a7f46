// The engine's exported entries, under the names the multimedia module looks up, with exactly the
// types it calls them through (records and callbacks as untyped pointers).
#include "ScriptEngine.h"

#define KSE_EXPORT extern "C" __attribute__((visibility("default")))

using kse::Value;

KSE_EXPORT void* JS_malloc(void* cx, size_t size) { return kse::Malloc(cx, size); }
KSE_EXPORT void JS_free(void* cx, void* p) { kse::Free(cx, p); }
KSE_EXPORT size_t JS_GetStringLength(void* s) { return kse::StringLength(s); }
KSE_EXPORT void* JS_GetStringChars(void* s) { return const_cast<char16_t*>(kse::StringChars(s)); }
KSE_EXPORT bool JS_ConvertArgumentsVA(void* cx, uint32_t argc, Value* argv, const char* format, va_list list)
{
    return kse::ConvertArguments(cx, argc, argv, format, list);
}
KSE_EXPORT void* JS_GetContextPrivate(void* cx) { return kse::ContextPrivate(cx); }
KSE_EXPORT void JS_SetContextPrivate(void* cx, void* p) { kse::SetContextPrivate(cx, p); }
KSE_EXPORT bool JS_DefineFunctions(void* cx, void* object, void* specs)
{
    return kse::DefineFunctions(cx, object, static_cast<const kse::FunctionSpec*>(specs));
}
KSE_EXPORT bool JS_InitStandardClasses(void* cx, void* object) { return kse::InitStandardClasses(cx, object); }
KSE_EXPORT void* JS_NewObject(void* cx, void* type, void* prototype, void* parent)
{
    return kse::NewObject(cx, type, prototype, parent);
}
KSE_EXPORT void* JS_SetErrorReporter(void* cx, void* reporter)
{
    return reinterpret_cast<void*>(kse::SetErrorReporter(cx, reinterpret_cast<kse::Reporter>(reporter)));
}
KSE_EXPORT int32_t JS_SetVersion(void* cx, int32_t version) { return kse::SetVersion(cx, version); }
KSE_EXPORT uint32_t JS_SetOptions(void* cx, uint32_t options) { return kse::SetOptions(cx, options); }
KSE_EXPORT void* JS_NewContext(void* runtime, size_t stackChunkSize) { return kse::NewContext(runtime, stackChunkSize); }
KSE_EXPORT void* JS_Init(uint32_t maxBytes) { return kse::Init(maxBytes); }
KSE_EXPORT void JS_ShutDown() { kse::ShutDown(); }
KSE_EXPORT void JS_Finish(void* runtime) { kse::Finish(runtime); }
KSE_EXPORT void JS_DestroyContext(void* cx) { kse::DestroyContext(cx); }
KSE_EXPORT bool JS_CallFunctionName(void* cx, void* object, const char* name, uint32_t argc, Value* argv, Value* result)
{
    return kse::CallFunctionName(cx, object, name, argc, argv, result);
}
KSE_EXPORT void* JS_NewString(void* cx, char* bytes, size_t length) { return kse::NewString(cx, bytes, length); }
KSE_EXPORT bool JS_NewNumberValue(void* cx, double number, Value* result)
{
    return kse::NewNumberValue(cx, number, result);
}
KSE_EXPORT bool JS_EvaluateScript(void* cx, void* object, const char* text, uint32_t length, const char* filename,
                                  uint32_t lineno, Value* result)
{
    return kse::EvaluateScript(cx, object, text, length, filename, lineno, result);
}

// The stubs of the old class records: the host only names them in its global object's class.
KSE_EXPORT bool JS_PropertyStub(void*, void*, Value, Value*) { return true; }
KSE_EXPORT bool JS_EnumerateStub(void*, void*) { return true; }
KSE_EXPORT bool JS_ResolveStub(void*, void*, Value) { return true; }
KSE_EXPORT bool JS_ConvertStub(void*, void*, uint32_t, Value*) { return true; }
KSE_EXPORT void JS_FinalizeStub(void*, void*) {}
