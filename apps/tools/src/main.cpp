// The tools program: the floating tools palette on the application shell. A second start hands
// its command line ("<TOGGLE>", "<CLOSE>") to the running program.
#include "KDKApplicationCallbackImpl.h"
#include "KSAToolsIds.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMTypes.h"

int main(int argc, char** argv)
{
    KDKApplicationCallbackImpl callback;
    const KDK_PROGRAM_CONSTANTS constants{TOOLS_APP_ID, u"app_tools.krf", KSA_TOOLS_APPLICATION_FLAGS,
                                          KSA_TOOLS_MODULE_FLAGS};
    return KDKApplicationMain(&callback, constants, argc, argv,
                              {&IID_KOMObjectFactory, &IID_KOMEditorTools, &IID_KISManager});
}
