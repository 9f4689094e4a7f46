#include "KSAPagePreview.h"

#include "KOMGeometryHelpers.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowTable.h"

KDKPtr<KOMObject> KSAPageBackground(KOMPageObject* page)
{
    KDKPtr<KOMObject> background;
    if (page == nullptr || !page->GetBackground(&background)) background.Release();
    return background;
}

bool KSASameBackground(KOMObject* a, KOMObject* b)
{
    if (a == nullptr || b == nullptr) return a == b;
    return a->Compare(b) == 0;
}

KDKPtr<KOMPageObject> KSAClonePage(KOMPageObject* page)
{
    KDKPtr<KOSObject> copy;
    if (page == nullptr || !page->Clone(&copy) || !copy.IsValid()) return {};
    return KOMQuery<KOMPageObject>(copy.Get(), IID_KOMPageObject);
}

void KSACollectScopePages(KOSList* pages, uint16_t scope, KOMDocumentObject* document, KOMGroupObject* selection)
{
    if (pages == nullptr) return;
    pages->Clear();
    if (scope == KWS_NO_COMMAND_ID || !KDKWindowTable.IsValid()) return;
    if (scope == KDKWindowTable->GetCommandID(u"ITEM_APPLY_TO_PAGE")) {
        KDKPtr<KOMPageObject> current;
        if (document != nullptr && document->GetCurrentPage(&current) && current.IsValid()) pages->AddTail(current.Get());
    } else if (scope == KDKWindowTable->GetCommandID(u"ITEM_APPLY_TO_SELECTED_PAGES")) {
        KSAForEachPage(selection, [&](KOMPageObject* page) { pages->AddTail(page); });
    } else if (scope == KDKWindowTable->GetCommandID(u"ITEM_APPLY_TO_DOCUMENT")) {
        KSAForEachPage(document, [&](KOMPageObject* page) { pages->AddTail(page); });
    }
}

void KSADrawPagePreview(KWSWindow* preview, KGSGraphics* graphics, KOMPageObject* page, bool smoothing)
{
    float w = 0, h = 0;
    preview->GetClientSize(&w, &h);
    graphics->FillRectangle(0, 0, w, h, 0xFFF6F8FC);
    graphics->SetSmoothing(smoothing);
    if (page == nullptr) return;
    KOSRECT bounds{};
    page->GetBoundingRect(&bounds);
    const KOSRECT target{10, 10, w - 10, h - 10};
    KDKPtr<KOSTransform> transform;
    transform.Attach(FitRectKeepingAspect(&bounds, &target));
    if (!transform.IsValid()) return;
    graphics->SetTransform(transform.Get());
    page->Draw(graphics, 0);
    graphics->SetClip(nullptr, 0);
    graphics->SetTransform(nullptr);
    KOS_POINTF corners[2] = {{bounds.left, bounds.top}, {bounds.right, bounds.bottom}};
    transform->TransformPoint(&corners[0]);
    transform->TransformPoint(&corners[1]);
    KOSRECT frame{};
    KDKInflateRect(&frame, KOSRECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y}, 1, 1);
    frame.right -= 1;
    frame.bottom -= 1;
    graphics->DrawRectangle(frame.left, frame.top, frame.right, frame.bottom, 0xFF8197C5, 0, 0, 0, true);
}
