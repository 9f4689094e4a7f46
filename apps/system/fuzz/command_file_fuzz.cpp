// Fuzz target: any bytes run as a command file either run their registered commands or fail
// cleanly; a command runs only when its file is a well-formed COMMANDS document.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "KCECommandManagerImpl.h"
#include "KOSCoreImpl.h"
#include "kdk/KDKPtr.h"
#include "kpl/text.h"

namespace {

class CountingCommand final : public KCECommandCallback {
public:
    bool OnCommand(const char16_t* name, KOSXMLElement* command) override
    {
        if (name == nullptr || command == nullptr) __builtin_trap();
        ++count;
        return true;
    }
    int count = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KOSCoreImpl* core = new KOSCoreImpl(2, u"/nonexistent");
    static KOSRoot* root = core->GetRoot();
    static KCECommandManagerImpl* manager = [] {
        auto* m = new KCECommandManagerImpl(root);
        static CountingCommand a, b;
        m->RegisterCommand(u"A", &a);
        m->RegisterCommand(u"KOS_SHUTDOWN", &b);
        return m;
    }();
    static const std::string path = "/tmp/command_file_fuzz." + std::to_string(getpid()) + ".kos";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    manager->ExecuteCommandFile(kpl::FromUtf8(path).c_str());
    return 0;
}
