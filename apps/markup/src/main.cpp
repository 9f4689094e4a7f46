// The desktop markup program: writing over a frozen picture of the desktop. A second start hands
// its command line ("<CLOSE>", document paths) to the running markup.
#include <cstdio>
#include <cstdlib>

#include "KDKApplicationCallbackImpl.h"
#include "KSAMarkupIds.h"
#include "kdk/KDKApplication.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMTypes.h"

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        std::fprintf(stderr, "markup: no display to mark up ($DISPLAY is not set)\n");
        return 1;
    }
    KDKApplicationCallbackImpl callback;
    const KDK_PROGRAM_CONSTANTS constants{MARKUP_APP_ID, u"app_markup.krf", KSA_MARKUP_APPLICATION_FLAGS,
                                          KSA_MARKUP_MODULE_FLAGS};
    return KDKApplicationMain(&callback, constants, argc, argv,
                              {&IID_KOMObjectViewFactory, &IID_KOMEditorTools, &IID_KOMSettingsManager,
                               &IID_KOMObjectFactory});
}
