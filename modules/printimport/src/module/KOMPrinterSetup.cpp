#include "KOMPrinterSetup.h"

#include <dlfcn.h>

#include <thread>

#include "kdk/KDKCore.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSSystem.h"

namespace {

// The key System\KOM\Setup of the machine hive, made when missing; null when it cannot be opened.
KDKPtr<KOSRegistry> OpenSetupKey()
{
    KDKPtr<KOSRegistry> key;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &key) || !key.IsValid())
        return {};
    if (key->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KOM") && key->OpenChild(u"Setup")) return key;
    if (key->Create(KOS_REGISTRY_SECTION_SYSTEM, u"KOM") && key->CreateChild(u"Setup") &&
        key->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KOM") && key->OpenChild(u"Setup"))
        return key;
    return {};
}

}  // namespace

bool KOMReadSetupValue(const char16_t* name, uint8_t expected)
{
    KDKPtr<KOSRegistry> key = OpenSetupKey();
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (!key.IsValid() || !key->GetValue(name, &value) || !value.IsValid() ||
        !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid() ||
        data->GetSize() == 0)
        return false;
    return static_cast<const uint8_t*>(data->GetBuffer())[0] == expected;
}

void KOMWriteSetupValue(const char16_t* name, uint8_t value)
{
    KDKPtr<KOSRegistry> key = OpenSetupKey();
    KDKPtr<KOSData> data;
    if (key.IsValid() && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateData(&value, 1, false, &data))
        key->SetValue(name, data.Get());
}

void KOMInstallPrinter(const std::string& ppdPath)
{
    if (KOMReadSetupValue(KOM_SETUP_MARKER, 2) && KOMCapturePrinterExists()) return;
    KOMAddCapturePrinter(ppdPath);
    if (KOMCapturePrinterExists()) KOMWriteSetupValue(KOM_SETUP_MARKER, 2);
}

void KOMInstallPrinterAside(const std::string& ppdPath, std::shared_ptr<KOMSetupGuard> guard)
{
    const bool marked = KOMReadSetupValue(KOM_SETUP_MARKER, 2);
    // The thread may outlive the module's unloading: one more reference, never given back, keeps
    // this code mapped (in a program that links the code itself there is nothing to unload).
    static const bool pinned = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<void*>(&KOMInstallPrinterAside), &info) != 0 && info.dli_fname != nullptr &&
               dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD) != nullptr;
    }();
    (void)pinned;
    std::thread([ppdPath, guard = std::move(guard), marked] {
        if (marked && KOMCapturePrinterExists()) return;
        KOMAddCapturePrinter(ppdPath);
        if (!KOMCapturePrinterExists()) return;
        std::lock_guard lock(guard->lock);
        if (guard->alive) KOMWriteSetupValue(KOM_SETUP_MARKER, 2);
    }).detach();
}
