// The notebook program: the application shell with the notebook's constants and callback. It
// needs a display: without one it says so and ends with 1. The component manager is asked for so
// that the core loads its module here (splash at the first notebook's start, Help > About); the
// notebook starts without it when the module is missing.
#include <cstdio>
#include <cstdlib>

#include "KDKApplicationCallbackImpl.h"
#include "KSANotebookIds.h"
#include "kcm/KCMComponentManager.h"
#include "kdk/KDKApplication.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMTypes.h"

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        std::fprintf(stderr, "notebook: no display to show the notebook on ($DISPLAY is not set)\n");
        return 1;
    }
    KDKApplicationCallbackImpl callback;
    const KDK_PROGRAM_CONSTANTS constants{NOTEBOOK_APP_ID, u"app_notebook.krf", KSA_NOTEBOOK_APPLICATION_FLAGS,
                                          KSA_NOTEBOOK_MODULE_FLAGS};
    return KDKApplicationMain(&callback, constants, argc, argv,
                              {&IID_KOMObjectViewFactory, &IID_KOMObjectFactory, &IID_KVMVoteViewFactory, &IID_KISManager,
                               &IID_KCMComponentManager});
}
