#include "KOMPaste.h"

#include <cmath>
#include <vector>

#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KOMHyperlinks.h"
#include "KOMObjectHelpers.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKObjectFunctions.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTypes.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint32_t kReadOptions = 0x101;

bool Significant(float value) { return std::fabs(value) >= KDK_GEOMETRY_TOLERANCE; }

KDKPtr<KOSList> NewList()
{
    KDKPtr<KOSList> list;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&list);
    return list;
}

KDKPtr<KOSList> CloneList(KOSList* list, bool deep)
{
    KDKPtr<KOSObject> copy;
    if (deep ? !KDKCloneCollection(list, &copy) : !list->Clone(&copy)) return {};
    return KOMQuery<KOSList>(copy.Get(), IID_KOSList);
}

// The page distance of 5 window pixels under the view transform.
float PasteStep(KOSTransform* view)
{
    KOS_POINTF a{0, 0}, b{5, 5};
    view->InverseTransformPoint(&a);
    view->InverseTransformPoint(&b);
    return KDKDistance(a.x, a.y, b.x, b.y) / std::sqrt(2.0f);
}

void PasteObjectsOnPage(KOMPageObject* page, KOSList* objects, bool ownFormat, KOSTransform* view)
{
    KOS_POINTF a{}, b{};
    float angle = 0;
    page->GetRect(&a, &b, &angle);
    KDKPtr<KOMLayerObject> layer;
    if (!page->GetCurrentLayer(&layer) || !layer.IsValid()) return;
    const KOS_POINTF offset = GetPasteOffset(layer.Get(), !ownFormat, objects, b.x - a.x, b.y - a.y, view);
    if (Significant(offset.x) || Significant(offset.y))
        KOMForEach(objects, [&](KOSInterface* item) {
            if (KDKPtr<KOMObject> object = KOMQuery<KOMObject>(item, IID_KOMObject); object.IsValid())
                object->Move(offset.x, offset.y, 0, 0);
        });
    SetSelectedObjects(layer.Get(), objects);
}

uint32_t InsertPages(KOMDocumentObject* document, KOSList* read, uint32_t index, KOSList** out)
{
    const bool group = read->GetCount() > 1;
    if (group) document->BeginUndoGroup();
    uint32_t at = index;
    KOMForEach(read, [&](KOSInterface* item) {
        KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(item, IID_KOMPageObject);
        if (!page.IsValid()) return;
        document->InsertPage(at++, page.Get());
        if (out != nullptr) {
            if (*out == nullptr) KDKObjectFactory->CreateList(out);
            if (*out != nullptr) (*out)->AddTail(page.Get());
        }
    });
    PinPageLinksInDocument(document);
    if (group) document->EndUndoGroup(0);
    return KOM_PASTE_PAGES;
}

KDKPtr<KOMDocumentObject> ParentDocument(KOMObject* object)
{
    KDKPtr<KOMObject> parent;
    if (!object->GetParent(&parent)) return {};
    return KOMQuery<KOMDocumentObject>(parent.Get(), IID_KOMDocumentObject);
}

} // namespace

uint32_t PasteFromClipboard(KOMDocumentObject* document, KOSList* pages, uint32_t index, uint32_t accepted,
                            KOSTransform* view, KOSList** out, bool* fromFiles, KOSString** unplayable)
{
    if (out != nullptr) *out = nullptr;
    KDKPtr<KOMClipboardManager> manager = KOMRootService<KOMClipboardManager>(IID_KOMClipboardManager);
    KDKPtr<KWSWindowSystem> windows = KOMRootService<KWSWindowSystem>(IID_KWSWindowSystem);
    KDKPtr<KWSClipboard> clipboard;
    if (document == nullptr || !manager.IsValid() || !windows.IsValid() || !windows->GetClipboard(&clipboard))
        return 0;
    KDKPtr<KOSTransform> transform = view;
    if (!transform.IsValid() && (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreateIdentity(&transform)))
        return 0;
    std::vector<KDKPtr<KOMPageObject>> targets;
    KOMForEach(pages, [&](KOSInterface* item) {
        if (KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(item, IID_KOMPageObject); page.IsValid())
            targets.push_back(page);
    });

    KDKPtr<KOSList> read;
    if (!manager->ReadObjects(clipboard.Get(), targets.empty() ? nullptr : targets.front().Get(), accepted,
                              kReadOptions, &read, fromFiles, unplayable) ||
        !read.IsValid())
        return 0;
    bool ownFormat = false;
    switch (manager->GetPasteContentKind(clipboard.Get(), accepted, &ownFormat)) {
    case KOM_PASTE_OBJECTS: {
        const bool group = targets.size() > 1;
        if (group) document->BeginUndoGroup();
        for (const KDKPtr<KOMPageObject>& page : targets) {
            KDKPtr<KOSList> objects = CloneList(read.Get(), group);
            if (!objects.IsValid()) continue;
            PasteObjectsOnPage(page.Get(), objects.Get(), ownFormat, transform.Get());
            if (!group && out != nullptr && *out == nullptr) {
                KDKPtr<KOSList> pasted = CloneList(objects.Get(), false);
                *out = pasted.Get();
                if (*out != nullptr) (*out)->AddRef();
            }
        }
        PinPageLinksInDocument(document);
        if (group) document->EndUndoGroup(0);
        return KOM_PASTE_OBJECTS;
    }
    case KOM_PASTE_PAGE_PROPERTIES: {
        if (targets.empty()) {
            if ((accepted & KOM_PASTE_PAGES) == 0) return 0;
            return InsertPages(document, read.Get(), index, out);
        }
        KOSInterface* head = nullptr; // borrowed
        KDKPtr<KOMPageObject> source;
        if (read->GetHead(&head)) source = KOMQuery<KOMPageObject>(head, IID_KOMPageObject);
        const bool group = targets.size() > 1;
        if (group) document->BeginUndoGroup();
        if (source.IsValid())
            for (const KDKPtr<KOMPageObject>& page : targets)
                CopyPageProperties(page.Get(), source.Get(),
                                   KOM_PAGE_COPY_BACKGROUND | KOM_PAGE_COPY_BACKGROUND_MODE | KOM_PAGE_COPY_OBJECTS |
                                       KOM_PAGE_COPY_REGIONS);
        if (group) document->EndUndoGroup(0);
        return KOM_PASTE_PAGE_PROPERTIES;
    }
    case KOM_PASTE_PAGES: return InsertPages(document, read.Get(), index, out);
    case KOM_PASTE_FILES:
        if (out != nullptr) {
            *out = read.Get();
            (*out)->AddRef();
        }
        return KOM_PASTE_FILES;
    default: return 0;
    }
}

KOS_POINTF GetPasteOffset(KOMLayerObject* layer, bool centre, KOSCollection* objects, float width, float height,
                          KOSTransform* view)
{
    KOSRECT box{0, 0, 0, 0};
    bool first = true;
    KOMForEach(objects, [&](KOSInterface* item) {
        KDKPtr<KOMObject> object = KOMQuery<KOMObject>(item, IID_KOMObject);
        if (!object.IsValid()) return;
        KOSRECT bounds;
        object->GetBoundingRect(&bounds);
        if (first) box = bounds;
        else KDKUnionRect(&box, box, bounds);
        first = false;
    });
    float dx = 0, dy = 0;
    if (centre) {
        dx = width / 2 - (box.right - box.left) / 2 - box.left;
        dy = height / 2 - (box.bottom - box.top) / 2 - box.top;
    }
    if (layer == nullptr || view == nullptr) return {dx, dy};
    const float step = PasteStep(view);
    // A degenerate view transform gives no usable step: an equal object would ask for another
    // pass for ever.
    if (!std::isfinite(step) || step <= 0) return {dx, dy};
    const float centreX = (box.left + box.right) / 2, centreY = (box.top + box.bottom) / 2;

    KDKPtr<KOSList> expanded;
    ExpandCollections(objects, &expanded);
    KOMForEach(expanded.Get(), [&](KOSInterface* item) {
        KDKPtr<KOMObject> object = KOMQuery<KOMObject>(item, IID_KOMObject);
        if (!object.IsValid()) return;
        const uint32_t count = layer->GetChildCount();
        for (bool again = true; again;) {
            again = false;
            object->SetAnimating(true);
            if (Significant(dx) || Significant(dy)) object->Move(dx, dy, 0, 0);
            for (uint32_t i = 0; i < count; ++i) {
                KDKPtr<KOMObject> child;
                if (!layer->GetChild(i, &child) || !child.IsValid() || child->Compare(object.Get()) != 0) continue;
                // A step too small to change the offset any more ends the search as well.
                if (centreX + dx < width && dx + step != dx) {
                    dx += step;
                    again = true;
                }
                if (centreY + dy < height && dy + step != dy) {
                    dy += step;
                    again = true;
                }
            }
            object->SetAnimating(false);
        }
    });
    return {dx, dy};
}

void CopyPageProperties(KOMPageObject* target, KOMPageObject* source, uint32_t flags)
{
    if (target == nullptr || source == nullptr) return;
    KDKPtr<KOMDocumentObject> document = ParentDocument(target);
    if (document.IsValid()) document->BeginUndoGroup();

    KDKPtr<KOMObject> background;
    ((flags & KOM_PAGE_COPY_BACKGROUND) != 0 ? source : target)->GetBackground(&background);
    const uint32_t mode = ((flags & KOM_PAGE_COPY_BACKGROUND_MODE) != 0 ? source : target)->GetBackgroundMode();
    if ((flags & KOM_PAGE_COPY_FILL) != 0) target->SetFillColor(source->GetFillColor());
    if ((flags & (KOM_PAGE_COPY_BACKGROUND | KOM_PAGE_COPY_BACKGROUND_MODE)) != 0)
        target->SetBackground(background.Get(), mode);

    if ((flags & KOM_PAGE_COPY_OBJECTS) != 0 && source->GetChildCount() > 0) {
        KDKPtr<KOMObject> last;
        KDKPtr<KOMGroupObject> layer;
        KDKPtr<KOSList> objects = NewList();
        if (source->GetChild(source->GetChildCount() - 1, &last) &&
            (layer = KOMQuery<KOMGroupObject>(last.Get(), IID_KOMGroupObject)).IsValid() && objects.IsValid()) {
            const uint32_t count = layer->GetChildCount();
            for (uint32_t i = 0; i < count; ++i) {
                KDKPtr<KOMObject> child;
                if (layer->GetChild(i, &child) && child.IsValid()) objects->AddTail(child.Get());
            }
            KDKPtr<KOMLayerObject> current;
            KDKPtr<KOSList> copies;
            if (!objects->IsEmpty() && target->GetCurrentLayer(&current) && current.IsValid() &&
                (copies = CloneList(objects.Get(), true)).IsValid())
                SetSelectedObjects(current.Get(), copies.Get());
        }
    }
    if ((flags & KOM_PAGE_COPY_METADATA) != 0) {
        KDKPtr<KOSList> names;
        if (source->GetMetaDataList(0, KOM_METADATA_NOT_SAVED, &names, 1))
            KOMForEach(names.Get(), [&](KOSInterface* item) {
                KDKPtr<KOSString> name = KOMQuery<KOSString>(item, IID_KOSString);
                KDKPtr<KOSObject> value;
                if (name.IsValid() && source->GetMetaData(name->GetBuffer(), &value))
                    target->SetMetaData(name->GetBuffer(), value.Get(), 0);
            });
    }
    if ((flags & KOM_PAGE_COPY_TRANSITION) != 0) {
        KDKPtr<KOMAnimation> from = KOMQuery<KOMAnimation>(source, IID_KOMAnimation);
        KDKPtr<KOMAnimation> to = KOMQuery<KOMAnimation>(target, IID_KOMAnimation);
        if (from.IsValid() && to.IsValid()) {
            std::vector<KOM_ANIMATION_STEP> steps(from->GetAnimationStepCount(1));
            for (uint32_t i = 0; i < steps.size(); ++i) from->GetAnimationStep(1, i, &steps[i]);
            to->RemoveAnimationSet(1);
            for (const KOM_ANIMATION_STEP& step : steps) to->AddAnimationStep(&step);
        }
    }
    if ((flags & KOM_PAGE_COPY_REGIONS) != 0) {
        KDKPtr<KOMRegion> from = KOMQuery<KOMRegion>(source, IID_KOMRegion);
        KDKPtr<KOMRegion> to = KOMQuery<KOMRegion>(target, IID_KOMRegion);
        KDKPtr<KOSList> areas;
        if (from.IsValid() && to.IsValid() && from->GetAreas(&areas))
            KOMForEach(areas.Get(), [&](KOSInterface* item) {
                if (KDKPtr<KOSObject> area = KOMQuery<KOSObject>(item, IID_KOSObject); area.IsValid())
                    to->AddArea(area.Get());
            });
    }
    if (document.IsValid()) document->EndUndoGroup(0);
}
