#include "KOMBlackIceKit.h"

#include <dlfcn.h>

KOMKitLibrary::KOMKitLibrary(const std::string& path)
{
    if (!path.empty() && path.front() == '/') m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

KOMKitLibrary::~KOMKitLibrary()
{
    if (m_handle != nullptr) dlclose(m_handle);
}

void* KOMKitLibrary::FindSymbol(const char* name) const
{
    return m_handle != nullptr ? dlsym(m_handle, name) : nullptr;
}

KOMKitDevMode KOMBlackIceDevMode::Load(const char16_t* printer) const
{
    const auto f = Find<KOMKitLoadDevMode>("LoadBlackIceDEVMODE");
    return f != nullptr ? f(printer) : nullptr;
}

void KOMBlackIceDevMode::Save(const char16_t* printer, KOMKitDevMode mode) const
{
    if (const auto f = Find<KOMKitSaveDevMode>("SaveBlackIceDEVMODE")) f(printer, mode);
}

void KOMBlackIceDevMode::Release(KOMKitDevMode mode) const
{
    if (const auto f = Find<KOMKitReleaseDevMode>("ReleaseBlackIceDEVMODE")) f(mode);
}

void KOMBlackIceDevMode::SetInterfaceName(const char16_t* name, KOMKitDevMode mode) const
{
    if (const auto f = Find<KOMKitSetName>("SetInterfaceName")) f(name, mode);
}

std::u16string KOMBlackIceDevMode::GetInterfaceName(KOMKitDevMode mode) const
{
    const auto f = Find<KOMKitGetName>("GetInterfaceName");
    const char16_t* name = f != nullptr ? f(mode) : nullptr;
    return name != nullptr ? std::u16string(name) : std::u16string();
}

void KOMBlackIceDevMode::SetResourceName(const char16_t* name, KOMKitDevMode mode) const
{
    if (const auto f = Find<KOMKitSetName>("SetResourceDLLName")) f(name, mode);
}

std::u16string KOMBlackIceDevMode::GetResourceName(KOMKitDevMode mode) const
{
    const auto f = Find<KOMKitGetName>("GetResourceDLLName");
    const char16_t* name = f != nullptr ? f(mode) : nullptr;
    return name != nullptr ? std::u16string(name) : std::u16string();
}

bool KOMBlackIceDevMode::StoreInterfaceName(const char16_t* printer, const char16_t* name) const
{
    KOMKitDevMode mode = Load(printer);
    if (mode == nullptr) return false;
    SetInterfaceName(name, mode);
    Save(printer, mode);
    Release(mode);
    return true;
}

int32_t KOMBlackIceCTR::WaitForPrnPipe(const char16_t* pipe, KOMKitEventSink sink, void* context) const
{
    const auto f = Find<KOMKitWaitForPipe>("WaitForPrnPipe");
    return f != nullptr ? f(pipe, sink, context) : 3;
}

void KOMBlackIceCTR::ClosePrnPipe(const char16_t* pipe) const
{
    if (const auto f = Find<KOMKitClosePipe>("ClosePrnPipe")) f(pipe);
}

int32_t KOMBlackIceCTR::SetListeningPriority(int32_t priority) const
{
    const auto f = Find<KOMKitSetPriority>("SetListeningPriority");
    return f != nullptr ? f(priority) : 3;
}

bool KOMBlackIceAutoPrint::Initialize() const
{
    const auto f = Find<KOMKitInitialize>("BIAPInitialize");
    return f != nullptr && f();
}

bool KOMBlackIceAutoPrint::Uninitialize() const
{
    const auto f = Find<KOMKitUninitialize>("BIAPUnInitialize");
    return f != nullptr && f();
}

bool KOMBlackIceAutoPrint::StartPrinting(const char16_t* printer, const char16_t* path) const
{
    const auto f = Find<KOMKitStartPrinting>("BIAPStartPrinting");
    return f != nullptr && f(printer, path);
}

int32_t KOMBlackIceAutoPrint::EndPrinting() const
{
    const auto f = Find<KOMKitEndPrinting>("BIAPEndPrinting");
    return f != nullptr ? f() : 3;
}

void KOMBlackIceAutoPrint::CancelPrinting() const
{
    if (const auto f = Find<KOMKitCancelPrinting>("BIAPCancelPrinting")) f();
}
