// The gradebook program: the application shell with the gradebook's constants and callback. The
// vote model's service and the component manager (splash at start, Help > About) are asked for, so
// that the core activates their modules; without the component manager's module the gradebook
// starts all the same. A second start hands its command line to the running gradebook: archives
// to import, "<CLOSE>" to end it.
#include <cstdio>
#include <cstdlib>

#include "KDKApplicationCallbackImpl.h"
#include "KSAGradebookIds.h"
#include "kcm/KCMComponentManager.h"
#include "kdk/KDKApplication.h"
#include "kvm/KVMModel.h"

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        std::fprintf(stderr, "gradebook: no display to show the gradebook on ($DISPLAY is not set)\n");
        return 1;
    }
    KDKApplicationCallbackImpl callback;
    const KDK_PROGRAM_CONSTANTS constants{GRADEBOOK_APP_ID, GRADEBOOK_RESOURCE_PACKAGE, KSA_GRADEBOOK_APPLICATION_FLAGS,
                                          KSA_GRADEBOOK_MODULE_FLAGS};
    return KDKApplicationMain(&callback, constants, argc, argv, {&IID_KVMManager, &IID_KCMComponentManager});
}
