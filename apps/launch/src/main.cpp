// The launch pad: a window of tiles that start the suite's programs. A second start hands its
// command line ("<CLOSE>") to the running program.
#include "KDKApplicationCallbackImpl.h"
#include "KSALaunchIds.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKInteractiveDeclarations.h"

int main(int argc, char** argv)
{
    KDKApplicationCallbackImpl callback;
    const KDK_PROGRAM_CONSTANTS constants{LAUNCH_APP_ID, u"app_launch.krf", KSA_LAUNCH_APPLICATION_FLAGS,
                                          KSA_LAUNCH_MODULE_FLAGS};
    return KDKApplicationMain(&callback, constants, argc, argv, {&IID_KISManager});
}
