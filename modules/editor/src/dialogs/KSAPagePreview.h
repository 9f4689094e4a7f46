// What the page setup and page background dialogs share: the pages of a group or document, page
// backgrounds compared as the dialogs compare them, the pages a scope item names, and the drawing
// of a page into a dialog's preview window.
#pragma once

#include <cstdint>

#include "KOMHelperSupport.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kom/KOMTypes.h"
#include "kos/KOSCollections.h"

class KGSGraphics;
class KWSWindow;

// Calls `f` with every page child of the group (a document, a selection), in order.
template <class F>
void KSAForEachPage(KOMGroupObject* group, F&& f)
{
    if (group == nullptr) return;
    for (uint32_t i = 0, n = group->GetChildCount(); i < n; ++i) {
        KDKPtr<KOMObject> child;
        if (!group->GetChild(i, &child) || !child.IsValid()) continue;
        if (auto page = KOMQuery<KOMPageObject>(child.Get(), IID_KOMPageObject); page.IsValid()) f(page.Get());
    }
}

// The page's background object, or null.
KDKPtr<KOMObject> KSAPageBackground(KOMPageObject* page);
// Both null, or both set and equal by Compare.
bool KSASameBackground(KOMObject* a, KOMObject* b);
// A copy of the page, or null.
KDKPtr<KOMPageObject> KSAClonePage(KOMPageObject* page);
// Empties `pages` and fills it with what the scope item names (window-table item names
// ITEM_APPLY_TO_...): the current page, the selection's pages, every page, or none.
void KSACollectScopePages(KOSList* pages, uint16_t scope, KOMDocumentObject* document, KOMGroupObject* selection);
// Fills the preview window's client area, draws the page fitted into it 10 units in from every
// side, and frames it.
void KSADrawPagePreview(KWSWindow* preview, KGSGraphics* graphics, KOMPageObject* page, bool smoothing);
