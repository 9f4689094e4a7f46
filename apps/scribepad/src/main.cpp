// The text tools program: the on-screen keyboard, write anywhere and the writing pad behind one
// tray icon. A second start hands its command line ("<TOGGLE>") to the running program.
#include "KDKApplicationCallbackImpl.h"
#include "KSAScribepadIds.h"
#include "kdk/KDKApplication.h"
#include "kom/KOMObjectFactory.h"

int main(int argc, char** argv)
{
    KDKApplicationCallbackImpl callback;
    const KDK_PROGRAM_CONSTANTS constants{SCRIBEPAD_APP_ID, u"app_scribepad.krf", KSA_SCRIBEPAD_APPLICATION_FLAGS,
                                          KSA_SCRIBEPAD_MODULE_FLAGS};
    return KDKApplicationMain(&callback, constants, argc, argv,
                              {&IID_KOMObjectFactory, &IID_KOMInkRecognitionManager});
}
