// The gallery program: the application shell with the gallery's constants and callback. Started
// with "-install" it runs the install pass without windows.
#include "KDKApplicationCallbackImpl.h"
#include "KSAGalleryIds.h"
#include "kdk/KDKApplication.h"
#include "kic/KICContentModel.h"
#include "kic/KICRepository.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMTypes.h"

int main(int argc, char** argv)
{
    KDKApplicationCallbackImpl callback;
    const KDK_PROGRAM_CONSTANTS constants{GALLERY_APP_ID, u"app_gallery.krf", KSA_GALLERY_APPLICATION_FLAGS,
                                          KSA_GALLERY_MODULE_FLAGS};
    return KDKApplicationMain(&callback, constants, argc, argv,
                              {&IID_KOMObjectViewFactory, &IID_KOMObjectFactory, &IID_KICItemFactory,
                               &IID_KICRepositoryManager, &IID_KICRepository, &IID_KICAssetBase,
                               &IID_KICKnowledgeBase, &IID_KICRepositoryFactory});
}
