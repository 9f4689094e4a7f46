// A stand-in of the print-capture kit for the converter's tests: the same functions, with the
// device modes kept in memory, and a printer that prints nothing. The tests reach its state
// through the FakeKit* functions (they load the same library) and play the backend's events
// into the sink the converter gave WaitForPrnPipe.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "printcapture_abi.h"

#define KIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Mode {
    std::u16string interfaceName, resourceName;
};

std::mutex g_lock;
std::map<std::u16string, Mode> g_saved;
KOMKitEventSink g_sink = nullptr;
void* g_context = nullptr;
bool g_initialize = true, g_start = true;
std::vector<std::u16string> g_printed;
std::u16string g_listenerAtStart;
int g_ends = 0, g_uninitializes = 0;

}  // namespace

KIT_EXPORT KOMKitDevMode LoadBlackIceDEVMODE(const char16_t* printer)
{
    std::lock_guard<std::mutex> hold(g_lock);
    return new Mode(g_saved[printer]);
}
KIT_EXPORT void SaveBlackIceDEVMODE(const char16_t* printer, KOMKitDevMode mode)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_saved[printer] = *static_cast<Mode*>(mode);
}
KIT_EXPORT void ReleaseBlackIceDEVMODE(KOMKitDevMode mode) { delete static_cast<Mode*>(mode); }
KIT_EXPORT void SetInterfaceName(const char16_t* name, KOMKitDevMode mode) { static_cast<Mode*>(mode)->interfaceName = name; }
KIT_EXPORT const char16_t* GetInterfaceName(KOMKitDevMode mode) { return static_cast<Mode*>(mode)->interfaceName.c_str(); }
KIT_EXPORT void SetResourceDLLName(const char16_t* name, KOMKitDevMode mode) { static_cast<Mode*>(mode)->resourceName = name; }
KIT_EXPORT const char16_t* GetResourceDLLName(KOMKitDevMode mode) { return static_cast<Mode*>(mode)->resourceName.c_str(); }

KIT_EXPORT int32_t WaitForPrnPipe(const char16_t*, KOMKitEventSink sink, void* context)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_sink = sink;
    g_context = context;
    return 0;
}
KIT_EXPORT void ClosePrnPipe(const char16_t*)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_sink = nullptr;
    g_context = nullptr;
}
KIT_EXPORT int32_t SetListeningPriority(int32_t) { return 0; }
KIT_EXPORT bool BIAPInitialize() { return g_initialize; }
KIT_EXPORT bool BIAPUnInitialize()
{
    ++g_uninitializes;
    return true;
}
KIT_EXPORT bool BIAPStartPrinting(const char16_t* printer, const char16_t* path)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_start) return false;
    g_printed.push_back(path);
    g_listenerAtStart = g_saved[printer].interfaceName;
    return true;
}
KIT_EXPORT int32_t BIAPEndPrinting()
{
    ++g_ends;
    return 0;
}

// The tests' side.
KIT_EXPORT void FakeKitReset(bool initialize, bool start)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_saved.clear();
    g_initialize = initialize;
    g_start = start;
    g_printed.clear();
    g_listenerAtStart.clear();
    g_ends = g_uninitializes = 0;
}
KIT_EXPORT void FakeKitEmit(uint32_t connection, uint32_t code, const uint8_t* data, size_t size)
{
    KOMKitEventSink sink = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        sink = g_sink;
        context = g_context;
    }
    if (sink != nullptr) sink(context, connection, code, data, size);
}
KIT_EXPORT size_t FakeKitPrintedCount()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_printed.size();
}
KIT_EXPORT bool FakeKitListening()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_sink != nullptr;
}
KIT_EXPORT int FakeKitEnds() { return g_ends; }
