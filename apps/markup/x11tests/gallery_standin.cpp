// A stand-in for the gallery program in the markup's road tests. It runs under the gallery's
// application id on the staged core and appends each command word that reaches it (a later start's
// or an activation's) to the file "gallery-commands" in $HOME, one a line, after a first line
// "started" once its run began.
#include <cstdlib>
#include <fstream>
#include <string>

#include "kdk/KDKApplication.h"

namespace {

void Write(const std::string& line)
{
    const char* home = std::getenv("HOME");
    if (home == nullptr) return;
    std::ofstream(std::string(home) + "/gallery-commands", std::ios::app) << line << '\n' << std::flush;
}

// The command words are plain ASCII.
std::string Narrow(const char16_t* text)
{
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

class GalleryStandIn final : public KDKApplicationCallback {
public:
    bool OnAppStart(KOS_COMMAND_LINE*) override
    {
        Write("started");
        return true;
    }
    bool OnAppStop() override { return true; }
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override
    {
        if (arguments == nullptr) return true;
        for (uint32_t i = 0; i < arguments->bracketCount; ++i) Write(Narrow(arguments->bracketArguments[i]));
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    GalleryStandIn callback;
    // Single instance, no resource package, no graphics or window system.
    const std::string core = std::string(KAVRA_STAGE_DIR) + "/libkavracore.so";
    const KDK_PROGRAM_CONSTANTS constants{u"KavraGallery", nullptr, KDK_APPLICATION_SINGLE_INSTANCE, 0,
                                          core.c_str()};
    return KDKApplicationMain(&callback, constants, argc, argv);
}
