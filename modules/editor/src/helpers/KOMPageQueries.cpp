#include "KOMPageQueries.h"

#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKObjectFunctions.h"
#include "kom/KOMObjectFactory.h"

#include <string_view>

namespace {

// The recognizer ids found so far, per kind; written on the window thread only.
int32_t g_recognizerIds[2] = {-1, -1};

KDKPtr<KOMDocumentObject> ParentDocument(KOMObject* object)
{
    KDKPtr<KOMObject> parent;
    if (object == nullptr || !object->GetParent(&parent)) return {};
    return KOMQuery<KOMDocumentObject>(parent.Get(), IID_KOMDocumentObject);
}

} // namespace

bool CreateBlankPage(KOMPageObject** out)
{
    *out = nullptr;
    KDKPtr<KOMObjectFactory> factory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
    KDKPtr<KOMLayerObject> layer;
    KDKPtr<KOSList> layers;
    if (!factory.IsValid() || !factory->CreateLayer(nullptr, &layer) || !KDKObjectFactory->CreateList(&layers))
        return false;
    layers->AddTail(layer.Get());
    if (!factory->CreatePage(KOM_PAGE_WIDTH, KOM_PAGE_HEIGHT, 0xFFFFFFFF, layers.Get(), out) || *out == nullptr)
        return false;
    (*out)->SetCurrentLayerAt(0);
    return true;
}

bool IsPageBlank(KOMPageObject* page)
{
    KDKPtr<KOMLayerObject> layer;
    if (page == nullptr || !page->GetCurrentLayer(&layer) || !layer.IsValid() || layer->GetChildCount() != 0)
        return false;
    if (page->GetBackgroundMode() != KOM_BACKGROUND_NONE) return false;
    KDKPtr<KOMRegion> regions = KOMQuery<KOMRegion>(page, IID_KOMRegion);
    return regions.IsValid() && !regions->HasAreas();
}

bool IsDocumentBlank(KOMDocumentObject* document)
{
    if (document == nullptr || document->GetChildCount() != 1) return false;
    KDKPtr<KOMPageObject> page;
    return document->GetCurrentPage(&page) && IsPageBlank(page.Get()) && !document->CanRedo();
}

void ClearPageProperties(KOMPageObject* page, uint32_t flags)
{
    if (page == nullptr) return;
    KDKPtr<KOMDocumentObject> document = ParentDocument(page);
    if (document.IsValid()) document->BeginUndoGroup();

    const uint32_t background = flags & (KOM_PAGE_CLEAR_BACKGROUND | KOM_PAGE_CLEAR_BACKGROUND_MODE);
    if (background == (KOM_PAGE_CLEAR_BACKGROUND | KOM_PAGE_CLEAR_BACKGROUND_MODE)) {
        page->SetBackground(nullptr, KOM_BACKGROUND_PLACE);
    } else if (background == KOM_PAGE_CLEAR_BACKGROUND) {
        page->SetBackground(nullptr, KOM_BACKGROUND_NONE);
    } else if (background == KOM_PAGE_CLEAR_BACKGROUND_MODE) {
        KDKPtr<KOMObject> image;
        page->GetBackground(&image);
        page->SetBackground(image.Get(), KOM_BACKGROUND_PLACE);
    }
    if ((flags & KOM_PAGE_CLEAR_FILL) != 0) page->SetFillColor(0xFFFFFFFF);
    if ((flags & KOM_PAGE_CLEAR_OBJECTS) != 0 && page->GetChildCount() > 0) {
        KDKPtr<KOMObject> last;
        KDKPtr<KOMLayerObject> layer;
        KDKPtr<KOSList> objects;
        if (page->GetChild(page->GetChildCount() - 1, &last) &&
            (layer = KOMQuery<KOMLayerObject>(last.Get(), IID_KOMLayerObject)).IsValid() &&
            KDKObjectFactory->CreateList(&objects)) {
            const uint32_t count = layer->GetChildCount();
            for (uint32_t i = 0; i < count; ++i) {
                KDKPtr<KOMObject> child;
                if (layer->GetChild(i, &child) && child.IsValid()) objects->AddTail(child.Get());
            }
            if (!objects->IsEmpty()) layer->RemoveObjects(objects.Get(), 1);
        }
    }
    if ((flags & KOM_PAGE_CLEAR_METADATA) != 0) {
        KDKPtr<KOSList> names;
        if (page->GetMetaDataList(0, KOM_METADATA_NOT_SAVED, &names, 1) && names.IsValid()) {
            KDKPtr<KOSEnumeration> items;
            if (names->GetEnumeration(&items)) {
                while (items->HasMoreElements()) {
                    KOSInterface* item = nullptr; // borrowed
                    if (!items->GetNextElement(&item)) break;
                    KDKPtr<KOSString> name = KOMQuery<KOSString>(item, IID_KOSString);
                    if (name.IsValid()) page->SetMetaData(name->GetBuffer(), nullptr, 0);
                }
            }
        }
    }
    if ((flags & KOM_PAGE_CLEAR_ANIMATIONS) != 0)
        if (KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(page, IID_KOMAnimation); animation.IsValid())
            animation->RemoveAnimationSet(KOM_ANIMATION_ALL_SETS);
    if ((flags & KOM_PAGE_CLEAR_REGIONS) != 0)
        if (KDKPtr<KOMRegion> regions = KOMQuery<KOMRegion>(page, IID_KOMRegion); regions.IsValid())
            regions->RemoveAllAreas();

    if (document.IsValid()) document->EndUndoGroup(0);
}

bool DisableInteractiveMode()
{
    KDKPtr<KISManager> interactive = KOMRootService<KISManager>(IID_KISManager);
    return interactive.IsValid() && interactive->SetEnabled(false);
}

bool IsInteractiveDevice(KCSDevice* device, bool skipFlagged) { return KDKIsInteractiveDevice(device, skipFlagged); }

int32_t GetRecognizerId(uint32_t kind)
{
    if (kind > 1) return -1;
    KDKPtr<KOMInkRecognitionManager> manager =
        KOMRootService<KOMInkRecognitionManager>(IID_KOMInkRecognitionManager);
    if (!manager.IsValid()) return -1;
    if (g_recognizerIds[kind] != -1) return g_recognizerIds[kind];
    KDKPtr<KOSList> recognizers;
    KOSInterface* first = nullptr; // borrowed from the list
    if (manager->GetRecognizers(kind, &recognizers, 1) && recognizers.IsValid() && recognizers->GetHead(&first)) {
        KDKPtr<KOMInkRecognizer> recognizer = KOMQuery<KOMInkRecognizer>(first, IID_KOMInkRecognizer);
        if (recognizer.IsValid()) g_recognizerIds[kind] = static_cast<int32_t>(recognizer->GetId());
    }
    return g_recognizerIds[kind];
}

bool IsDefaultLocaleId(const char16_t* locale)
{
    return locale != nullptr && std::u16string_view(locale) == u"en_us";
}

bool IsDefaultLocale()
{
    KDKPtr<KOSString> locale;
    return KDKSystem.IsValid() && KDKSystem->GetLocale(&locale) && locale.IsValid() &&
           IsDefaultLocaleId(locale->GetBuffer());
}
