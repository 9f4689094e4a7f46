// The instant-vote program: a vote tool bar over whatever is on the screen. A second start with
// "<CLOSE>" closes the running one.
#include <cstdio>
#include <cstdlib>

#include "KSASnapPollProgram.h"
#include "kdk/KDKApplication.h"
#include "kvm/KVMVoteView.h"

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        std::fprintf(stderr, "snappoll: no display to show the vote tool bar on ($DISPLAY is not set)\n");
        return 1;
    }
    KSASnapPollProgram callback;
    // Single instance; graphics and window systems.
    const KDK_PROGRAM_CONSTANTS constants{SNAPPOLL_APP_ID, u"app_snappoll.krf", 0x1, 0x3};
    return KDKApplicationMain(&callback, constants, argc, argv, {&IID_KVMVoteViewFactory});
}
