// The script engine library (js32.so) that the multimedia module loads by name: a small engine
// interface of the old style over SpiderMonkey. Values cross it as tagged words:
//   0x80000001 undefined, 0 null, b x 8 + 6 a boolean, n x 2 + 1 an integer in [-2^30, 2^30),
//   a pointer | 2 a number (the double lies at the pointer), a pointer | 4 a string, a pointer
//   with no tag an object.
// Pointers point at records that keep their script value alive (rooted) until their context is
// destroyed. A context belongs to the thread that made it; the contexts of one thread share one
// SpiderMonkey context, each with its own global object.
// This header holds the engine's own functions; ScriptEngineExports.cpp gives them their
// exported names, which SpiderMonkey's headers use for other things.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace kse {

using Value = uintptr_t;
constexpr Value kVoid = 0x80000001u;

// The reporter the host installs: (context, message, record starting with file name and line);
// the record is passed untyped, as the host declares it.
struct ErrorRecord {
    const char* filename;
    uint32_t lineno;
    const char* linebuf;
    const char* tokenptr;
    const char16_t* uclinebuf;
    const char16_t* uctokenptr;
    uint32_t flags;
    uint32_t errorNumber;
    const char16_t* ucmessage;
    const char16_t** messageArgs;
};
using Reporter = void (*)(void* context, const char* message, void* report);
using Native = bool (*)(void* context, void* object, uint32_t argc, Value* argv, Value* result);
struct FunctionSpec {
    const char* name;
    Native call;
    uint16_t nargs;
    uint16_t flags;
    uint32_t extra;
};

void* Malloc(void* context, size_t size);
void Free(void* context, void* pointer);
size_t StringLength(void* string);
const char16_t* StringChars(void* string);
bool ConvertArguments(void* context, uint32_t argc, Value* argv, const char* format, va_list list);
void* ContextPrivate(void* context);
void SetContextPrivate(void* context, void* data);
bool DefineFunctions(void* context, void* object, const FunctionSpec* specs);
bool InitStandardClasses(void* context, void* object);
void* NewObject(void* context, void* type, void* prototype, void* parent);
Reporter SetErrorReporter(void* context, Reporter reporter);
int32_t SetVersion(void* context, int32_t version);
uint32_t SetOptions(void* context, uint32_t options);
void* NewContext(void* runtime, size_t stackChunkSize);
void* Init(uint32_t maxBytes);
void ShutDown();
void Finish(void* runtime);
void DestroyContext(void* context);
bool CallFunctionName(void* context, void* object, const char* name, uint32_t argc, Value* argv, Value* result);
void* NewString(void* context, char* bytes, size_t length);
bool NewNumberValue(void* context, double number, Value* result);
bool EvaluateScript(void* context, void* object, const char* text, uint32_t length, const char* filename,
                    uint32_t lineno, Value* result);

} // namespace kse
