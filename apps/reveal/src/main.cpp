// The reveal blind: covers the monitor with a grey blind that a drag pushes off one edge. Only
// one of the presentation tools runs at a time; a second start with "<CLOSE>" closes it.
#include <cstdio>
#include <cstdlib>

#include "KPTBlindTool.h"
#include "KPTPresenter.h"
#include "kdk/KDKApplication.h"

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        std::fprintf(stderr, "reveal: no display to cover ($DISPLAY is not set)\n");
        return 1;
    }
    KPTApplicationCallback callback([]() -> KPTTool* { return new KPTBlindTool; });
    // Single instance; graphics and window systems.
    const KDK_PROGRAM_CONSTANTS constants{u"KavraReveal", u"app_reveal.krf", 0x3, 0x3};
    return KDKApplicationMain(&callback, constants, argc, argv, {});
}
