// The gradebook program: the application shell with the gradebook's constants and callback. The
// vote model's service and the component manager (splash at start, Help > About) are asked for, so
// that the core activates their modules; without the component manager's module the gradebook
// starts all the same. A start whose display cannot be opened says so and ends with 1. A second
// start hands its command line to the running gradebook: archives to import, "<CLOSE>" to end it.
#include <cstdio>
#include <cstdlib>

#include <xcb/xcb.h>

#include "KDKApplicationCallbackImpl.h"
#include "KSAGradebookIds.h"
#include "kcm/KCMComponentManager.h"
#include "kdk/KDKApplication.h"
#include "kpl/display.h"
#include "kvm/KVMModel.h"

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        std::fprintf(stderr, "gradebook: no display to show the gradebook on ($DISPLAY is not set)\n");
        return 1;
    }
    // A display that cannot be reached ends the start here, before the program claims the single
    // instance: a gradebook left running unseen would take every later start's command line.
    xcb_connection_t* connection = kpl::ConnectX11(nullptr, nullptr);
    if (connection == nullptr) {
        std::fprintf(stderr, "gradebook: cannot open the display %s\n", display);
        return 1;
    }
    xcb_disconnect(connection);
    KDKApplicationCallbackImpl callback;
    const KDK_PROGRAM_CONSTANTS constants{GRADEBOOK_APP_ID, GRADEBOOK_RESOURCE_PACKAGE, KSA_GRADEBOOK_APPLICATION_FLAGS,
                                          KSA_GRADEBOOK_MODULE_FLAGS};
    return KDKApplicationMain(&callback, constants, argc, argv, {&IID_KVMManager, &IID_KCMComponentManager});
}
