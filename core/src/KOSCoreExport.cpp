// The core library's only export.
#include <dlfcn.h>

#include <clocale>
#include <string>

#include "KOSCoreImpl.h"
#include "kpl/text.h"

namespace {

KOSCoreImpl* g_core = nullptr;

// The folder holding this library, found from the library's own path.
std::u16string CoreFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CoreFolder), &info) == 0 || info.dli_fname == nullptr) return u"";
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash != 0) path.resize(slash);
    return kpl::FromUtf8(path);
}

} // namespace

// Called by KOSCoreImpl's destructor, so that a later CreateCore builds a new core.
void KOSForgetCore(KOSCoreImpl* core)
{
    if (g_core == core) g_core = nullptr;
}

extern "C" __attribute__((visibility("default"))) KOSCore* CreateCore(uint32_t flags)
{
    if (g_core != nullptr) {
        g_core->AddRef();
        return g_core;
    }
    // The user's locale for everything but numbers, which are written and read with a point. The
    // C locale is process-wide, so it is set once, before the core's threads exist.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    g_core = new (std::nothrow) KOSCoreImpl(flags, CoreFolder());
    return g_core;
}
