// Loads libkavracore.so from the folder of this program, creates the core and prints which of
// the core services its root hands out.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "kos/KOSCore.h"

namespace {

struct KnownService {
    const char* name;
    const char* id;
};

constexpr KnownService kCoreServices[] = {
    {"KOSObjectFactory", "{2DE821B7-7175-4EF4-ABF7-D65ED3153694}"},
    {"KOSEventFactory", "{E4BC32C6-3C98-44E7-AC34-FFA7A788D32D}"},
    {"KOSThreadFactory", "{6AB5F4D0-7661-43B9-8BFC-376D0CE304E1}"},
    {"KOSServiceFactory", "{34712832-FFD8-4842-A57F-2E039BF76570}"},
    {"KOSIOFactory", "{876D8753-4454-4E78-9F34-D9EC6F82F66C}"},
    {"KOSGeometryFactory", "{9DA2BDD6-2E10-4AAA-9DAC-36E46D9B001A}"},
    {"KOSXMLFactory", "{E2FC2A99-2C5D-474B-849D-A39C91AB194A}"},
    {"KOSResourceFactory", "{82F48744-ED27-4B7F-878C-6D425C4CC43F}"},
    {"KOSResourcePropertyManager", "{F18F59C2-B099-433B-BA43-2AF1C38E3560}"},
    {"KOSSocketFactory", "{62246C43-8458-46AF-962B-31C110297BB7}"},
    {"KOSMessageFactory", "{11BD35E0-BD6C-4B12-A8D1-D0EF87BE0854}"},
    {"KOSDatabaseFactory", "{D6CDF2E4-AE41-4B1A-B7A5-E66E0FD0147C}"},
    {"KOSDatabaseManager", "{37B97E4D-A79A-4AC1-87DA-50442E66537C}"},
    {"KOSThreadManager", "{8F91E659-5F09-42B6-9E06-402C6F9C5DEF}"},
    {"KOSServiceManager", "{B3C173A7-385A-44E6-B7AB-0E18199E4C44}"},
    {"KOSMessageBus", "{B96A578E-739E-4D1A-AA8D-8DFFAF9E1DC3}"},
    {"KOSApplicationManager", "{4DC593B1-7F7C-45D7-9477-232F08E74A7F}"},
    {"KOSDebug", "{18BDA882-2C77-11D4-9E5B-004005A3A330}"},
    {"KOSLoader", "{17D697E3-2F6C-11D4-9E5B-004005A3A330}"},
    {"KOSSystem", "{4173BF1E-6881-4232-BCC8-D000CDE695C2}"},
};

std::string ProgramFolder()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string s(path, static_cast<size_t>(n));
    return s.substr(0, s.rfind('/'));
}

} // namespace

int main()
{
    std::string library = ProgramFolder() + "/libkavracore.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    auto createCore = reinterpret_cast<KOSCreateCoreProc>(dlsym(handle, "CreateCore"));
    if (createCore == nullptr) {
        std::fprintf(stderr, "%s has no CreateCore\n", library.c_str());
        return 1;
    }
    KOSCore* core = createCore(2);
    KOSRoot* root = core != nullptr ? core->GetRoot() : nullptr;
    if (root == nullptr) {
        std::fprintf(stderr, "the core has no root\n");
        return 1;
    }
    std::printf("core services in the root of process %d:\n", static_cast<int>(getpid()));
    int count = 0;
    for (const KnownService& s : kCoreServices) {
        GUID id{};
        kpl::GuidFromString(s.id, id);
        KOSInterface* service = nullptr;
        bool present = root->GetService(&id, &service);
        std::printf("  %-28s %s  %s\n", s.name, s.id, present ? "registered" : "-");
        if (service != nullptr) service->Release();
        count += present ? 1 : 0;
    }
    std::printf("%d of %zu core services registered\n", count, std::size(kCoreServices));
    root->Release();
    core->Release();
    return 0;
}
