// The camera view program: the application shell with the program's constants and callback. A
// second start hands its command line ("<TOGGLE>", "<CLOSE>") to the running program.
#include "KDKApplicationCallbackImpl.h"
#include "KSAViewIds.h"
#include "kdk/KDKApplication.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMTypes.h"

int main(int argc, char** argv)
{
    KDKApplicationCallbackImpl callback;
    const KDK_PROGRAM_CONSTANTS constants{VIEW_APP_ID, u"app_view.krf", KSA_VIEW_APPLICATION_FLAGS,
                                          KSA_VIEW_MODULE_FLAGS};
    return KDKApplicationMain(&callback, constants, argc, argv,
                              {&IID_KOMObjectViewFactory, &IID_KOMObjectFactory, &IID_KDCDocumentCameraManager,
                               &IID_KOMClipboardManager});
}
