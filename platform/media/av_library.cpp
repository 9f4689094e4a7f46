#include "av_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <string>
#include <type_traits>

namespace kpl::media_internal {
namespace {

#define KPL_AV_TEXT2(x) #x
#define KPL_AV_TEXT(x) KPL_AV_TEXT2(x)

// The libraries in the order they depend on each other, by the major versions the code was
// built against: another major version has another interface.
struct Library {
    const char* file;
    void* handle = nullptr;
};
Library g_avutil{"libavutil.so." KPL_AV_TEXT(LIBAVUTIL_VERSION_MAJOR)};
Library g_swresample{"libswresample.so." KPL_AV_TEXT(LIBSWRESAMPLE_VERSION_MAJOR)};
Library g_swscale{"libswscale.so." KPL_AV_TEXT(LIBSWSCALE_VERSION_MAJOR)};
Library g_avcodec{"libavcodec.so." KPL_AV_TEXT(LIBAVCODEC_VERSION_MAJOR)};
Library g_avformat{"libavformat.so." KPL_AV_TEXT(LIBAVFORMAT_VERSION_MAJOR)};
Library g_avdevice{"libavdevice.so." KPL_AV_TEXT(LIBAVDEVICE_VERSION_MAJOR)};

// The stand-in of a function whose library is missing: it fails the way the function does.
template <typename F>
struct Missing;
template <typename R, typename... A>
struct Missing<R (*)(A...)> {
    static R Call(A...)
    {
        if constexpr (std::is_void_v<R>) {
            return;
        } else if constexpr (std::is_pointer_v<R>) {
            return nullptr;
        } else if constexpr (std::is_integral_v<R>) {
            return static_cast<R>(AVERROR(ENOSYS));
        } else {
            return R{};
        }
    }
};

// The allocators' malloc and alloc_size attributes are hints to the optimiser; the stand-ins'
// types do without them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
AvFunctions MissingTable()
{
    AvFunctions table{};
#define KPL_AV_MISSING(library, name) table.name = &Missing<decltype(&::name)>::Call;
    KPL_AV_FUNCTIONS(KPL_AV_MISSING)
#undef KPL_AV_MISSING
    return table;
}
#pragma GCC diagnostic pop

bool Open(Library& library)
{
    // Lazy binding: only the few functions called are ever resolved.
    library.handle = dlopen(library.file, RTLD_LAZY | RTLD_LOCAL);
    return library.handle != nullptr;
}

struct Loaded {
    AvFunctions table;
    bool loaded = false;
};

Loaded Load()
{
    Loaded result{MissingTable(), false};
    for (Library* library : {&g_avutil, &g_swresample, &g_swscale, &g_avcodec, &g_avformat, &g_avdevice})
        if (!Open(*library)) return result;
    AvFunctions table{};
    bool complete = true;
#define KPL_AV_RESOLVE(library, name)                                                                    \
    table.name = reinterpret_cast<decltype(&::name)>(dlsym(g_##library.handle, #name));                  \
    complete = complete && table.name != nullptr;
    KPL_AV_FUNCTIONS(KPL_AV_RESOLVE)
#undef KPL_AV_RESOLVE
    // All or nothing: a half-filled table would fail in ways no caller expects. The libraries
    // stay loaded either way, as code may already run in them.
    if (complete) result = Loaded{table, true};
    return result;
}

const Loaded& Libraries()
{
    static const Loaded libraries = Load();
    return libraries;
}

} // namespace

const AvFunctions& Av() { return Libraries().table; }

bool AvLoaded() { return Libraries().loaded; }

} // namespace kpl::media_internal
