// The script engine library's entries, called as the module calls them (by name from the
// library), without the Flash host around them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>

#ifdef KMS_SCRIPT_ENGINE

namespace {

using Value = uintptr_t;
constexpr Value kVoid = 0x80000001u;
using Native = bool (*)(void*, void*, uint32_t, Value*, Value*);
struct FunctionSpec {
    const char* name;
    Native call;
    uint16_t nargs;
    uint16_t flags;
    uint32_t extra;
};

struct Entries {
    void* library = nullptr;
    void* (*Init)(uint32_t);
    void (*Finish)(void*);
    void (*ShutDown)();
    void* (*NewContext)(void*, size_t);
    void (*DestroyContext)(void*);
    void* (*NewObject)(void*, void*, void*, void*);
    bool (*InitStandardClasses)(void*, void*);
    bool (*DefineFunctions)(void*, void*, void*);
    int32_t (*SetVersion)(void*, int32_t);
    bool (*Evaluate)(void*, void*, const char*, uint32_t, const char*, uint32_t, Value*);
    bool (*Call)(void*, void*, const char*, uint32_t, Value*, Value*);
    bool (*ConvertVA)(void*, uint32_t, Value*, const char*, va_list);
    void* (*Malloc)(void*, size_t);
    void* (*NewString)(void*, char*, size_t);
    size_t (*StringLength)(void*);
    void* (*StringChars)(void*);
} g;

bool Convert(void* cx, uint32_t argc, Value* argv, const char* format, ...)
{
    va_list list;
    va_start(list, format);
    const bool ok = g.ConvertVA(cx, argc, argv, format, list);
    va_end(list);
    return ok;
}

// add(a, b[, c]): whole numbers a and b, and an optional number c.
bool Add(void* cx, void*, uint32_t argc, Value* argv, Value* result)
{
    int32_t a = 0, b = 0;
    double c = 0;
    if (!Convert(cx, argc, argv, "ii/d", &a, &b, &c)) return false;
    const double sum = a + b + c;
    *result = sum == static_cast<int32_t>(sum) ? (static_cast<Value>(static_cast<intptr_t>(sum)) << 1) | 1 : kVoid;
    return true;
}

std::string Text(void* cx, Value value)
{
    const char* text = nullptr;
    return Convert(cx, 1, &value, "s", &text) && text != nullptr ? text : "<none>";
}

template <class F>
void Get(F& entry, const char* name)
{
    entry = reinterpret_cast<F>(dlsym(g.library, name));
    ASSERT_NE(reinterpret_cast<void*>(entry), nullptr) << name;
}

} // namespace

TEST(ScriptEngineTest, EntriesRunScriptsAndConvertValues)
{
    g.library = dlopen(KMS_SCRIPT_ENGINE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(g.library, nullptr) << dlerror();
    for (const char* name : {"JS_malloc", "JS_free", "JS_GetStringLength", "JS_GetStringChars", "JS_ConvertArgumentsVA",
                             "JS_GetContextPrivate", "JS_SetContextPrivate", "JS_DefineFunctions", "JS_InitStandardClasses",
                             "JS_NewObject", "JS_SetErrorReporter", "JS_SetVersion", "JS_SetOptions", "JS_NewContext",
                             "JS_Init", "JS_ShutDown", "JS_Finish", "JS_DestroyContext", "JS_CallFunctionName",
                             "JS_NewString", "JS_NewNumberValue", "JS_EvaluateScript", "JS_FinalizeStub",
                             "JS_ConvertStub", "JS_ResolveStub", "JS_EnumerateStub", "JS_PropertyStub"})
        EXPECT_NE(dlsym(g.library, name), nullptr) << name;
    Get(g.Init, "JS_Init");
    Get(g.Finish, "JS_Finish");
    Get(g.ShutDown, "JS_ShutDown");
    Get(g.NewContext, "JS_NewContext");
    Get(g.DestroyContext, "JS_DestroyContext");
    Get(g.NewObject, "JS_NewObject");
    Get(g.InitStandardClasses, "JS_InitStandardClasses");
    Get(g.DefineFunctions, "JS_DefineFunctions");
    Get(g.SetVersion, "JS_SetVersion");
    Get(g.Evaluate, "JS_EvaluateScript");
    Get(g.Call, "JS_CallFunctionName");
    Get(g.ConvertVA, "JS_ConvertArgumentsVA");
    Get(g.Malloc, "JS_malloc");
    Get(g.NewString, "JS_NewString");
    Get(g.StringLength, "JS_GetStringLength");
    Get(g.StringChars, "JS_GetStringChars");

    void* runtime = g.Init(0x800000);
    ASSERT_NE(runtime, nullptr);
    void* cx = g.NewContext(runtime, 8192);
    ASSERT_NE(cx, nullptr);
    void* global = g.NewObject(cx, nullptr, nullptr, nullptr);
    ASSERT_NE(global, nullptr);
    ASSERT_TRUE(g.InitStandardClasses(cx, global));
    EXPECT_EQ(g.SetVersion(cx, 180), 0);
    EXPECT_EQ(g.SetVersion(cx, 170), 180);
    FunctionSpec functions[] = {{"add", Add, 2, 0, 0}, {nullptr, nullptr, 0, 0, 0}};
    ASSERT_TRUE(g.DefineFunctions(cx, global, functions));

    auto run = [&](const std::string& script, Value* out) {
        return g.Evaluate(cx, global, script.c_str(), static_cast<uint32_t>(script.size()), "test.js", 1, out);
    };
    Value out = 0;
    ASSERT_TRUE(run("add(2, 3)", &out));
    EXPECT_EQ(out, Value{5 * 2 + 1});
    ASSERT_TRUE(run("add(2, 3, 0.5)", &out)); // the optional number
    EXPECT_EQ(out, kVoid);
    EXPECT_FALSE(run("add(2)", &out)); // too few arguments
    ASSERT_TRUE(run("[Math.max(4, 9), typeof add].join()", &out));
    EXPECT_EQ(out & 7, Value{4});
    EXPECT_EQ(Text(cx, out), "9,function");

    // Strings made by the host: UTF-8, or single bytes when they are not UTF-8.
    ASSERT_TRUE(run("function up(s) { return s.toUpperCase(); }", &out));
    for (const auto& [bytes, upper, units] : {std::tuple<std::string, std::string, std::u16string>{"h\xC3\xA9", "H\xC3\x89", u"H\u00C9"},
                                              {"\xFF", "\xC5\xB8", u"\u0178"}}) {
        auto* copy = static_cast<char*>(g.Malloc(cx, bytes.size() + 1));
        std::memcpy(copy, bytes.c_str(), bytes.size() + 1);
        void* string = g.NewString(cx, copy, bytes.size());
        ASSERT_NE(string, nullptr);
        Value argument = reinterpret_cast<Value>(string) | 4;
        ASSERT_TRUE(g.Call(cx, global, "up", 1, &argument, &out));
        EXPECT_EQ(Text(cx, out), upper);
        EXPECT_EQ(g.StringLength(reinterpret_cast<void*>(out)), units.size());
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(g.StringChars(reinterpret_cast<void*>(out)))), units);
    }
    // A later object is a plain one, not another global object.
    void* object = g.NewObject(cx, nullptr, nullptr, nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_NE(object, global);
    Value argument = reinterpret_cast<Value>(object);
    ASSERT_TRUE(run("function keys(o) { o.a = 1; return Object.keys(o).length; }", &out));
    ASSERT_TRUE(g.Call(cx, global, "keys", 1, &argument, &out));
    EXPECT_EQ(out, Value{1 * 2 + 1});

    // Another thread cannot end this thread's context; its owner still can use it.
    std::thread([&] { g.DestroyContext(cx); }).join();
    ASSERT_TRUE(run("add(20, 22)", &out));
    EXPECT_EQ(out, Value{42 * 2 + 1});
    g.DestroyContext(cx);
    g.Finish(runtime);
    g.ShutDown();
    dlclose(g.library);
}

#endif
