// The gallery program: the application shell with the gallery's constants and callback. Started
// with "-install" it runs the install pass without windows.
#include <memory>

#include "KDKApplicationCallbackImpl.h"
#include "KSAGalleryIds.h"
#include "KSAGalleryWindows.h"
#include "kdk/KDKApplication.h"
#include "kic/KICContentModel.h"
#include "kic/KICRepository.h"
#include "kom/KOMEditorTools.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMTypes.h"

int main(int argc, char** argv)
{
    KDKApplicationCallbackImpl callback([](KSAGalleryManager* manager) {
        const KDKPtr<KOMEditorTools> tools = KSARootService<KOMEditorTools>(IID_KOMEditorTools);
        return std::unique_ptr<KSAGalleryViews>(new KSAGalleryWindows(manager, tools.Get()));
    });
    callback.SetStartsEventManagers(true);
    const KDK_PROGRAM_CONSTANTS constants{GALLERY_APP_ID, u"app_gallery.krf", KSA_GALLERY_APPLICATION_FLAGS,
                                          KSA_GALLERY_MODULE_FLAGS};
    const int result = KDKApplicationMain(&callback, constants, argc, argv,
                                          {&IID_KOMObjectViewFactory, &IID_KOMObjectFactory, &IID_KICItemFactory,
                                           &IID_KICRepositoryManager, &IID_KICRepository, &IID_KICAssetBase,
                                           &IID_KICKnowledgeBase, &IID_KICRepositoryFactory});
    return result;
}
