// The spotlight: darkens the monitor apart from a movable, resizable hole. Only one of the
// presentation tools runs at a time; a second start with "<CLOSE>" closes the running one.
#include <cstdio>
#include <cstdlib>

#include "KPTPresenter.h"
#include "KPTSpotlightTool.h"
#include "kdk/KDKApplication.h"

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        std::fprintf(stderr, "spotlight: no display to cover ($DISPLAY is not set)\n");
        return 1;
    }
    KPTApplicationCallback callback([]() -> KPTTool* { return new KPTSpotlightTool; });
    // Single instance; graphics and window systems.
    const KDK_PROGRAM_CONSTANTS constants{u"KavraSpotlight", u"app_spotlight.krf", 0x3, 0x3};
    return KDKApplicationMain(&callback, constants, argc, argv, {});
}
