// The screen recorder program. A second start hands "<TOGGLE>" or "<CLOSE>" to the running one.
#include <cstdio>
#include <cstdlib>

#include "KSARecorderProgram.h"
#include "kdk/KDKApplication.h"

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        std::fprintf(stderr, "recorder: no display to record ($DISPLAY is not set)\n");
        return 1;
    }
    KSARecorderProgram callback;
    // Single instance; graphics and window systems, the help system optional.
    const KDK_PROGRAM_CONSTANTS constants{RECORDER_APP_ID, u"app_recorder.krf", 0x3, 0xB | (0x8 << 16)};
    return KDKApplicationMain(&callback, constants, argc, argv, {});
}
