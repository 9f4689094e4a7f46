// The core library's only export.
#include <dlfcn.h>
#include <malloc.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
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

// The allocator's settings for a program that reads and frees notebooks of tens of megabytes of
// small objects on worker threads. By default glibc grows a thread's heap a page at a time (a
// system call for every 4 KiB, each holding the memory map lock the other threads' page faults
// wait on), and gives memory back as soon as a notebook is freed, so the next open pays for
// every page again. Here a new heap is made usable whole, freed memory stays for the next
// notebook, and blocks up to 32 MiB come from the heaps (where the default moves its limit once
// such blocks are freed: setting any of these fixes it). Settings the user made through
// GLIBC_TUNABLES are left as they are.
void TuneAllocator()
{
#ifdef __GLIBC__
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.") != nullptr) return;
    constexpr int kMiB = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
    mallopt(M_TRIM_THRESHOLD, 64 * kMiB);
    mallopt(M_TOP_PAD, 64 * kMiB);
#endif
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
    TuneAllocator();
    g_core = new (std::nothrow) KOSCoreImpl(flags, CoreFolder());
    return g_core;
}
