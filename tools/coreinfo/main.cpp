// kavra-coreinfo: a program on the application shell. It starts the way every program of the
// suite starts (the core is loaded from this program's folder, the core run loads the modules and
// starts the services), prints which core services and modules the process has, and ends its run
// through the orderly shut-down.
#include <cstdio>
#include <iterator>

#include "kdk/KDKApplication.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kos/KOSModule.h"
#include "kpl/guid.h"
#include "kpl/process.h"
#include "kpl/text.h"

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

void PrintServices()
{
    std::printf("core services in the root of process %u:\n", kpl::GetCurrentProcessId());
    int count = 0;
    for (const KnownService& s : kCoreServices) {
        GUID id{};
        kpl::GuidFromString(s.id, id);
        KOSInterface* service = nullptr;
        bool present = KDKRoot->GetService(&id, &service);
        std::printf("  %-28s %s  %s\n", s.name, s.id, present ? "registered" : "-");
        if (service != nullptr) service->Release();
        count += present ? 1 : 0;
    }
    std::printf("%d of %zu core services registered\n", count, std::size(kCoreServices));
}

void PrintModules()
{
    KOSList* modules = nullptr;
    if (!KDKRoot->GetModules(&modules, 1) || modules == nullptr) return;
    std::printf("active modules:\n");
    KOSEnumeration* items = nullptr;
    if (modules->GetEnumeration(&items) && items != nullptr) {
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            items->GetNextElement(&item);
            KOSString* name = nullptr;
            if (item != nullptr && static_cast<KOSModule*>(item)->GetName(&name) && name != nullptr) {
                std::printf("  %s\n", kpl::ToUtf8(name->GetBuffer()).c_str());
                name->Release();
            }
        }
        items->Release();
    }
    modules->Release();
}

class KDKApplicationCallbackImpl final : public KDKApplicationCallback {
public:
    bool OnAppStart(KOS_COMMAND_LINE*) override
    {
        PrintServices();
        PrintModules();
        // Nothing to wait for: the run ends through the orderly shut-down.
        KDKSystem->RequestShutdown(0);
        return true;
    }
    bool OnAppStop() override
    {
        std::printf("stopped\n");
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const KDK_PROGRAM_CONSTANTS constants{u"org.kavra.coreinfo", nullptr, 0, 0};
    KDKApplicationCallbackImpl callback;
    int code = KDKApplicationMain(&callback, constants, argc, argv);
    if (code == KDK_EXIT_NO_CORE) std::fprintf(stderr, "kavra-coreinfo: the core library could not be loaded\n");
    if (code == KDK_EXIT_START_FAILED) std::fprintf(stderr, "kavra-coreinfo: the program could not start\n");
    return code;
}
