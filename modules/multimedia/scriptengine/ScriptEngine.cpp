#include "ScriptEngine.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <jsapi.h>
#include <jsfriendapi.h>
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" int __cxa_atexit(void (*)(void*), void*, void*);

namespace kse {
namespace {

// ---- the process and the threads ----

struct Runtime {
    uint32_t maxBytes;
};

// The SpiderMonkey context of one thread, shared by that thread's engine contexts.
struct ThreadEngine {
    JSContext* cx = nullptr;
    int users = 0;
};
// A plain pointer (no destructor), so that the library can be unloaded.
thread_local ThreadEngine* t_engine = nullptr;

std::mutex g_initLock;

struct Context;

// The records behind tagged values; each keeps its value alive until its context ends.
struct DoubleBox {
    double value; // first: the host reads the number at the record's address
};
struct StringBox {
    Context* owner = nullptr;
    JS::PersistentRooted<JSString*> string;
    char* utf8 = nullptr; // owned, NUL-terminated; made on first need
    std::u16string chars; // made on first need
    bool haveChars = false;
    ~StringBox() { std::free(utf8); }
};
struct ObjectBox {
    JS::PersistentRooted<JSObject*> object;
};

struct Context {
    ThreadEngine* thread = nullptr;
    void* priv = nullptr;
    Reporter reporter = nullptr;
    int32_t version = 0;
    uint32_t options = 0;
    int depth = 0; // scripts running in this context
    ObjectBox* global = nullptr;
    std::vector<std::unique_ptr<DoubleBox>> doubles;
    std::vector<std::unique_ptr<StringBox>> strings;
    std::vector<std::unique_ptr<ObjectBox>> objects;
};

const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// The context when it may be used here: it belongs to this thread and has its global object.
Context* Usable(void* context)
{
    auto* c = static_cast<Context*>(context);
    if (c == nullptr || c->thread != t_engine || c->thread == nullptr) return nullptr;
    return c;
}
Context* UsableWithGlobal(void* context)
{
    Context* c = Usable(context);
    return c != nullptr && c->global != nullptr ? c : nullptr;
}

constexpr bool IsTaggedInt(double d)
{
    return d >= -1073741824.0 && d < 1073741824.0 && d == static_cast<double>(static_cast<int32_t>(d));
}

Value TagInt(int32_t i) { return (static_cast<Value>(static_cast<intptr_t>(i)) << 1) | 1; }

Value NewDouble(Context* c, double d)
{
    c->doubles.push_back(std::make_unique<DoubleBox>(DoubleBox{d}));
    return reinterpret_cast<Value>(c->doubles.back().get()) | 2;
}

StringBox* NewStringBox(Context* c, JSString* string)
{
    auto box = std::make_unique<StringBox>();
    box->owner = c;
    box->string.init(c->thread->cx, string);
    c->strings.push_back(std::move(box));
    return c->strings.back().get();
}

ObjectBox* NewObjectBox(Context* c, JSObject* object)
{
    auto box = std::make_unique<ObjectBox>();
    box->object.init(c->thread->cx, object);
    c->objects.push_back(std::move(box));
    return c->objects.back().get();
}

bool IsNegativeZero(double d) { return d == 0 && std::signbit(d); }

Value ToTagged(Context* c, JS::HandleValue v)
{
    if (v.isUndefined()) return kVoid;
    if (v.isNull()) return 0;
    if (v.isBoolean()) return (v.toBoolean() ? 1u : 0u) * 8 + 6;
    if (v.isNumber()) {
        const double d = v.toNumber();
        if (IsTaggedInt(d) && !IsNegativeZero(d)) return TagInt(static_cast<int32_t>(d));
        return NewDouble(c, d);
    }
    if (v.isString()) return reinterpret_cast<Value>(NewStringBox(c, v.toString())) | 4;
    if (v.isObject()) return reinterpret_cast<Value>(NewObjectBox(c, &v.toObject()));
    return kVoid; // symbols and big integers have no form here
}

// Undefined for a word that is none of the forms above.
JS::Value FromTagged(Value value)
{
    if (value == kVoid) return JS::UndefinedValue();
    if (value == 0) return JS::NullValue();
    const Value tag = value & 7;
    if (tag == 6) return JS::BooleanValue(value > 7);
    if (value & 1) return JS::Int32Value(static_cast<int32_t>(static_cast<intptr_t>(value) >> 1));
    if (tag == 2) return JS::DoubleValue(reinterpret_cast<const DoubleBox*>(value & ~Value{7})->value);
    if (tag == 4) return JS::StringValue(reinterpret_cast<StringBox*>(value & ~Value{7})->string.get());
    if (tag == 0) return JS::ObjectValue(*reinterpret_cast<ObjectBox*>(value)->object.get());
    return JS::UndefinedValue();
}

const char* Utf8Of(StringBox* box)
{
    if (box->utf8 == nullptr) {
        JSContext* cx = box->owner->thread->cx;
        JS::RootedString string(cx, box->string.get());
        JS::UniqueChars bytes = JS_EncodeStringToUTF8(cx, string);
        if (!bytes) return nullptr;
        box->utf8 = strdup(bytes.get());
    }
    return box->utf8;
}

// Hands a failure of the engine to the host's reporter and clears it, so that the next call
// starts clean. A script stopped without an exception (a host function that failed) reports
// nothing.
void ReportPending(Context* c)
{
    JSContext* cx = c->thread->cx;
    if (!JS_IsExceptionPending(cx)) return;
    JS::ExceptionStack stack(cx);
    if (!JS::StealPendingExceptionStack(cx, &stack)) {
        JS_ClearPendingException(cx);
        return;
    }
    JS::ErrorReportBuilder builder(cx);
    const bool built = builder.init(cx, stack, JS::ErrorReportBuilder::WithSideEffects);
    JS_ClearPendingException(cx);
    if (!built || c->reporter == nullptr) return;
    ErrorRecord record{};
    const JSErrorReport* report = builder.report();
    if (report != nullptr) {
        record.filename = report->filename;
        record.lineno = report->lineno;
        record.errorNumber = report->errorNumber;
    }
    const char* message = builder.toStringResult().c_str();
    c->reporter(c, message != nullptr ? message : "", &record);
}

// Outside a running script a failed conversion must leave nothing pending behind it.
void DropPendingOutsideScripts(Context* c)
{
    if (c->depth == 0) JS_ClearPendingException(c->thread->cx);
}

// Every host function defined on a global object calls through here; the function's two
// reserved slots hold its record and its context.
bool CallHostFunction(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const auto* spec = static_cast<const FunctionSpec*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
    auto* c = static_cast<Context*>(js::GetFunctionNativeReserved(&args.callee(), 1).toPrivate());
    std::vector<Value> values(argc);
    for (unsigned i = 0; i < argc; ++i) values[i] = ToTagged(c, args[i]);
    Value result = kVoid;
    if (!spec->call(c, c->global, argc, values.data(), &result)) return false;
    // A host function that answers true has succeeded, whatever its conversions left pending.
    JS_ClearPendingException(cx);
    args.rval().set(FromTagged(result));
    return true;
}

size_t StackQuota()
{
    size_t size = 0;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    if (size == 0) size = 512 * 1024;
    // Leave room below the limit for the engine's own error handling and the host's frames.
    return size - std::min<size_t>(size / 4, 256 * 1024);
}

} // namespace

void* Malloc(void*, size_t size) { return std::malloc(size); }

void Free(void*, void* pointer) { std::free(pointer); }

size_t StringLength(void* string)
{
    auto* box = reinterpret_cast<StringBox*>(reinterpret_cast<Value>(string) & ~Value{7});
    if (box == nullptr || Usable(box->owner) == nullptr) return 0;
    return JS_GetStringLength(box->string.get());
}

const char16_t* StringChars(void* string)
{
    auto* box = reinterpret_cast<StringBox*>(reinterpret_cast<Value>(string) & ~Value{7});
    if (box == nullptr || Usable(box->owner) == nullptr) return nullptr;
    if (!box->haveChars) {
        JSContext* cx = box->owner->thread->cx;
        std::u16string chars(JS_GetStringLength(box->string.get()), u'\0');
        if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(chars.data(), chars.size()), box->string.get())) {
            DropPendingOutsideScripts(box->owner);
            return nullptr;
        }
        box->chars = std::move(chars);
        box->haveChars = true;
    }
    return box->chars.c_str();
}

// Conversions: s text (char**, kept until the context ends), b bool*, i int32_t*, d double*,
// v the value itself (Value*); what follows "/" may be missing.
bool ConvertArguments(void* context, uint32_t argc, Value* argv, const char* format, va_list list)
{
    Context* c = UsableWithGlobal(context);
    if (c == nullptr || format == nullptr || (argc > 0 && argv == nullptr)) return false;
    JSContext* cx = c->thread->cx;
    JSAutoRealm realm(cx, c->global->object);
    bool required = true;
    uint32_t i = 0;
    for (const char* f = format; *f != 0; ++f) {
        if (*f == '/') {
            required = false;
            continue;
        }
        if (*f == ' ') continue;
        if (std::strchr("sbidv", *f) == nullptr) return false;
        if (i >= argc) {
            if (!required) break;
            if (c->depth > 0) JS_ReportErrorASCII(cx, "not enough arguments");
            return false;
        }
        JS::RootedValue v(cx, FromTagged(argv[i++]));
        bool ok = true;
        switch (*f) {
        case 's': {
            JS::RootedString string(cx, JS::ToString(cx, v));
            const char* text = string != nullptr ? Utf8Of(NewStringBox(c, string)) : nullptr;
            ok = text != nullptr;
            if (ok) *va_arg(list, const char**) = text;
            break;
        }
        case 'b':
            *va_arg(list, bool*) = JS::ToBoolean(v);
            break;
        case 'i':
            ok = JS::ToInt32(cx, v, va_arg(list, int32_t*));
            break;
        case 'd':
            ok = JS::ToNumber(cx, v, va_arg(list, double*));
            break;
        case 'v':
            *va_arg(list, Value*) = argv[i - 1];
            break;
        }
        if (!ok) {
            DropPendingOutsideScripts(c);
            return false;
        }
    }
    return true;
}

void* ContextPrivate(void* context)
{
    auto* c = static_cast<Context*>(context);
    return c != nullptr ? c->priv : nullptr;
}

void SetContextPrivate(void* context, void* data)
{
    if (auto* c = static_cast<Context*>(context)) c->priv = data;
}

bool DefineFunctions(void* context, void* object, const FunctionSpec* specs)
{
    Context* c = UsableWithGlobal(context);
    auto* target = static_cast<ObjectBox*>(object);
    if (c == nullptr || target == nullptr || specs == nullptr) return false;
    JSContext* cx = c->thread->cx;
    JSAutoRealm realm(cx, target->object);
    for (const FunctionSpec* spec = specs; spec->name != nullptr; ++spec) {
        if (spec->call == nullptr) return false;
        JSFunction* function = js::NewFunctionWithReserved(cx, CallHostFunction, spec->nargs, 0, spec->name);
        if (function == nullptr) {
            JS_ClearPendingException(cx);
            return false;
        }
        JS::RootedObject callee(cx, JS_GetFunctionObject(function));
        js::SetFunctionNativeReserved(callee, 0, JS::PrivateValue(const_cast<FunctionSpec*>(spec)));
        js::SetFunctionNativeReserved(callee, 1, JS::PrivateValue(c));
        if (!JS_DefineProperty(cx, target->object, spec->name, callee, 0)) {
            JS_ClearPendingException(cx);
            return false;
        }
    }
    return true;
}

bool InitStandardClasses(void* context, void* object)
{
    Context* c = UsableWithGlobal(context);
    auto* target = static_cast<ObjectBox*>(object);
    if (c == nullptr || target == nullptr) return false;
    JSContext* cx = c->thread->cx;
    JSAutoRealm realm(cx, target->object);
    if (JS::InitRealmStandardClasses(cx)) return true;
    JS_ClearPendingException(cx);
    return false;
}

// The first object of a context is its global object (whatever class the host names); later
// ones are plain objects of its realm.
void* NewObject(void* context, void*, void*, void*)
{
    Context* c = Usable(context);
    if (c == nullptr) return nullptr;
    JSContext* cx = c->thread->cx;
    if (c->global == nullptr) {
        JS::RealmOptions options;
        JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
        if (global == nullptr) {
            JS_ClearPendingException(cx);
            return nullptr;
        }
        c->global = NewObjectBox(c, global);
        return c->global;
    }
    JSAutoRealm realm(cx, c->global->object);
    JSObject* object = JS_NewPlainObject(cx);
    if (object == nullptr) {
        DropPendingOutsideScripts(c);
        return nullptr;
    }
    return NewObjectBox(c, object);
}

Reporter SetErrorReporter(void* context, Reporter reporter)
{
    auto* c = static_cast<Context*>(context);
    if (c == nullptr) return nullptr;
    const Reporter old = c->reporter;
    c->reporter = reporter;
    return old;
}

// The language version and the options are kept for the host; the engine runs today's language.
int32_t SetVersion(void* context, int32_t version)
{
    auto* c = static_cast<Context*>(context);
    if (c == nullptr) return -1;
    const int32_t old = c->version;
    c->version = version;
    return old;
}

uint32_t SetOptions(void* context, uint32_t options)
{
    auto* c = static_cast<Context*>(context);
    if (c == nullptr) return 0;
    const uint32_t old = c->options;
    c->options = options;
    return old;
}

void* NewContext(void* runtime, size_t)
{
    auto* r = static_cast<Runtime*>(runtime);
    if (r == nullptr) return nullptr;
    if (t_engine == nullptr) {
        // The host's runtime size was the old engine's collection threshold; today's limit is a
        // hard one, and the engine's own code needs more than that.
        JSContext* cx = JS_NewContext(std::max<uint32_t>(r->maxBytes, JS::DefaultHeapMaxBytes));
        if (cx == nullptr) return nullptr;
        JS_SetNativeStackQuota(cx, StackQuota());
        if (!JS::InitSelfHostedCode(cx)) {
            JS_DestroyContext(cx);
            return nullptr;
        }
        t_engine = new ThreadEngine{cx, 0};
    }
    auto* c = new Context;
    c->thread = t_engine;
    ++t_engine->users;
    return c;
}

void* Init(uint32_t maxBytes)
{
    std::lock_guard lock(g_initLock);
    // SpiderMonkey starts once per process and cannot start again after a shutdown, so it stays
    // up for the life of the process (also when this library is unloaded and loaded again).
    if (!JS_IsInitialized()) {
        // Keep SpiderMonkey loaded when this library is unloaded: its helper threads run on.
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&JS_NewContext), &info) == 0 || info.dli_fname == nullptr ||
            dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr)
            return nullptr;
        if (!JS_Init()) return nullptr;
        // Its helper threads must end before its own static objects do at exit. SpiderMonkey's
        // own shutdown (which stays loaded, unlike this library), registered without this
        // library's handle, runs at exit only, before the static destructors SpiderMonkey
        // registered when it loaded. The function takes no argument: the extra one is ignored.
        __cxa_atexit(reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&JS_ShutDown)), nullptr, nullptr);
    }
    return new Runtime{maxBytes};
}

// Ends nothing of SpiderMonkey itself (see Init); the host's runtimes and contexts end with
// Finish and DestroyContext.
void ShutDown() {}

void Finish(void* runtime) { delete static_cast<Runtime*>(runtime); }

void DestroyContext(void* context)
{
    auto* c = static_cast<Context*>(context);
    if (c == nullptr) return;
    // Another thread may not touch this thread's engine: such a context is left alone.
    if (Usable(c) == nullptr) return;
    ThreadEngine* thread = c->thread;
    delete c; // unroots everything the context kept
    if (--thread->users == 0) {
        JS_DestroyContext(thread->cx);
        delete thread;
        t_engine = nullptr;
    }
}

bool CallFunctionName(void* context, void* object, const char* name, uint32_t argc, Value* argv, Value* result)
{
    Context* c = UsableWithGlobal(context);
    auto* target = static_cast<ObjectBox*>(object);
    if (c == nullptr || target == nullptr || name == nullptr || (argc > 0 && argv == nullptr)) return false;
    JSContext* cx = c->thread->cx;
    JSAutoRealm realm(cx, target->object);
    JS::RootedValueVector arguments(cx);
    for (uint32_t i = 0; i < argc; ++i)
        if (!arguments.append(FromTagged(argv[i]))) {
            JS_ClearPendingException(cx);
            return false;
        }
    JS::RootedValue value(cx);
    ++c->depth;
    const bool ok = JS_CallFunctionName(cx, target->object, name, arguments, &value);
    --c->depth;
    if (!ok) {
        ReportPending(c);
        return false;
    }
    if (result != nullptr) *result = ToTagged(c, value);
    return true;
}

// Takes the bytes (from Malloc) on success: read as UTF-8, or as single bytes when they are not.
void* NewString(void* context, char* bytes, size_t length)
{
    Context* c = UsableWithGlobal(context);
    if (c == nullptr || bytes == nullptr) return nullptr;
    JSContext* cx = c->thread->cx;
    JSAutoRealm realm(cx, c->global->object);
    JSString* string = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(bytes, length));
    if (string == nullptr) {
        JS_ClearPendingException(cx);
        string = JS_NewStringCopyN(cx, bytes, length);
    }
    if (string == nullptr) {
        DropPendingOutsideScripts(c);
        return nullptr;
    }
    std::free(bytes);
    return NewStringBox(c, string);
}

bool NewNumberValue(void* context, double number, Value* result)
{
    Context* c = Usable(context);
    if (c == nullptr || result == nullptr) return false;
    *result = IsTaggedInt(number) && !IsNegativeZero(number) ? TagInt(static_cast<int32_t>(number)) : NewDouble(c, number);
    return true;
}

bool EvaluateScript(void* context, void* object, const char* text, uint32_t length, const char* filename,
                    uint32_t lineno, Value* result)
{
    Context* c = UsableWithGlobal(context);
    auto* target = static_cast<ObjectBox*>(object);
    if (c == nullptr || target == nullptr || (text == nullptr && length > 0)) return false;
    JSContext* cx = c->thread->cx;
    // Scripts run in the realm of the object's global object.
    JSAutoRealm realm(cx, target->object);
    JS::CompileOptions options(cx);
    options.setFileAndLine(filename != nullptr ? filename : "", std::max<uint32_t>(lineno, 1));
    JS::SourceText<mozilla::Utf8Unit> source;
    JS::RootedValue value(cx);
    ++c->depth;
    const bool ok = source.init(cx, text != nullptr ? text : "", length, JS::SourceOwnership::Borrowed) &&
                    JS::Evaluate(cx, options, source, &value);
    --c->depth;
    if (!ok) {
        ReportPending(c);
        return false;
    }
    if (result != nullptr) *result = ToTagged(c, value);
    return true;
}

} // namespace kse
