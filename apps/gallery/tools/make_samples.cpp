// Makes the sample collection the gallery's install pass files under \Gallery\Samples: pictures
// drawn here with the graphics module, a page background and a one-page lesson made of such
// pictures, made into items and exported as one collection file.
//   gallery-samples <stage folder> <output .kcf>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KOSCoreImpl.h"
#include "KSAGalleryIds.h"
#include "KSAGalleryManager.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObject.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSModule.h"
#include "kpl/text.h"

namespace {


bool LoadModule(KOSRoot* root, const std::string& stage, const char* name)
{
    void* library = dlopen((stage + "/system/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    auto load = reinterpret_cast<bool (*)(KOSRoot*, KOSModule**)>(dlsym(library, "KOSLoadModule"));
    KOSModule* module = nullptr; // kept for the run
    const bool ok = load != nullptr && load(root, &module) && module->Initialize();
    KDKConnectCore(root, nullptr);
    return ok;
}

struct Picture {
    const char16_t* name;
    uint32_t background, shape;
    float x1, y1, x2, y2;
    const char16_t* keyword;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: gallery-samples <stage folder> <output .kcf>\n");
        return 2;
    }
    std::string folder = "/tmp/kavra-gallery-samples.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return 1;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        setenv(name, folder.c_str(), 1);
    std::filesystem::create_directories(folder + "/install/system");
    auto* core = new KOSCoreImpl(2, kpl::FromUtf8(folder + "/install")); // kept for the run
    KOSRoot* root = core->GetRoot();
    int result = 1;
    if (KDKConnectCore(root, nullptr) && LoadModule(root, argv[1], "paintkit.so") &&
        LoadModule(root, argv[1], "docmodel.so")) {
        KSAGalleryManager manager(KSABuiltInGalleryString, nullptr, {});
        manager.CreateRootFolders();
        manager.EnsureFolder(u"\\Gallery\\Samples");
        const Picture pictures[] = {
            {u"Sunrise", 0xFF87CEEB, 0xFFFFC000, 60, 60, 140, 140, u"sun"},
            {u"Green field", 0xFFB0E0FF, 0xFF2E8B57, 0, 120, 200, 200, u"grass"},
            {u"Red square", 0xFFFFFFFF, 0xFFD03030, 50, 50, 150, 150, u"shape"},
        };
        KDKPtr<KGSGraphicsFactory> graphics = KSARootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
        KDKPtr<KOMObjectFactory> objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
        // A picture object of `p` drawn 200 x 200; null on a failure.
        const auto draw = [&](const Picture& p) {
            KDKPtr<KOMObject> object;
            KDKPtr<KGSGraphics> context;
            KGSImage* drawn = nullptr; // the context's own
            if (!graphics.IsValid() || !graphics->CreateBitmapGraphics(200, 200, &context)) return object;
            context->FillRectangle(0, 0, 200, 200, p.background);
            context->FillRectangle(p.x1, p.y1, p.x2, p.y2, p.shape);
            if (context->GetImage(&drawn) && drawn != nullptr) object.Attach(CreateImageObject(0, drawn));
            return object;
        };
        // Files `object` in the samples folder as an item named after `p`.
        size_t made = 0;
        const auto file = [&](KOMObject* object, const Picture& p) {
            KDKPtr<KSAGalleryItem> item;
            if (object == nullptr || !KSAGalleryItem::CreateFromObject(&manager, &item, object, 0, u"\\Gallery\\Samples",
                                                                       manager.DataFolder()))
                return;
            item->SetName(p.name);
            item->SetKeywords({p.keyword});
            item->Save();
            made += manager.AddItem(item.Get(), true) ? 1 : 0;
        };
        for (const Picture& p : pictures) file(draw(p).Get(), p);
        // A page whose background, stretched over it, is a blue sky with a white cloud.
        const Picture sky{u"Blue sky", 0xFF4169E1, 0xFFFFFFFF, 40, 40, 120, 80, u"sky"};
        KDKPtr<KOMPageObject> page;
        KDKPtr<KOMLayerObject> layer;
        if (const KDKPtr<KOMObject> picture = draw(sky); picture.IsValid() && objects.IsValid() &&
            objects->CreatePage(800, 600, 0xFFFFFFFF, nullptr, &page) && objects->CreateLayer(nullptr, &layer)) {
            page->AddLayer(layer.Get());
            page->SetCurrentLayer(layer.Get());
            page->SetBackground(picture.Get(), KOM_BACKGROUND_STRETCH);
            file(page.Get(), sky);
        }
        // A lesson of one page with a purple square on it.
        const Picture square{u"Purple lesson", 0xFFFFFFFF, 0xFF8A2BE2, 20, 20, 180, 180, u"lesson"};
        KDKPtr<KOMPageObject> lessonPage;
        KDKPtr<KOMLayerObject> lessonLayer;
        KDKPtr<KOSList> pages;
        KDKPtr<KOMDocumentObject> lesson;
        if (const KDKPtr<KOMObject> picture = draw(square);
            picture.IsValid() && objects.IsValid() && KDKObjectFactory.IsValid() &&
            objects->CreatePage(800, 600, 0xFFFFFFFF, nullptr, &lessonPage) && objects->CreateLayer(nullptr, &lessonLayer) &&
            KDKObjectFactory->CreateList(&pages)) {
            lessonLayer->AddObject(picture.Get());
            lessonPage->AddLayer(lessonLayer.Get());
            lessonPage->SetCurrentLayer(lessonLayer.Get());
            pages->AddTail(lessonPage.Get());
            if (objects->CreateDocument(pages.Get(), &lesson)) file(lesson.Get(), square);
        }
        std::vector<KDKPtr<KSAGalleryItem>> exported = manager.QueryItems(u"\\Gallery\\Samples", true, true, true);
        const std::u16string target = kpl::FromUtf8(std::filesystem::absolute(argv[2]).string());
        std::filesystem::create_directories(std::filesystem::absolute(argv[2]).parent_path());
        if (made == std::size(pictures) + 2 && exported.size() == 2 + made && manager.ExportItemsJob(exported, u"\\Gallery\\Samples", target))
            result = 0;
    }
    if (result != 0) std::fprintf(stderr, "gallery-samples: the sample collection could not be made\n");
    std::filesystem::remove_all(folder);
    return result;
}
