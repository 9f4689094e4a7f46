// Pasting and dropping: objects onto pages, whole pages into the document, the properties of a
// copied page onto pages, or a list of files handed back to the caller. Also where pasted objects
// land, and copying chosen properties from one page to another. Run on the calling view's window
// thread; no locks.
#pragma once

#include <cstdint>

#include "kom/KOMContainers.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSString.h"

// Content kinds of the clipboard manager, also a mask of the kinds a caller accepts.
enum : uint32_t {
    KOM_PASTE_OBJECTS = 1,
    KOM_PASTE_PAGES = 2,
    KOM_PASTE_PAGE_PROPERTIES = 4,
    KOM_PASTE_FILES = 8,
};

// CopyPageProperties flags.
enum : uint32_t {
    KOM_PAGE_COPY_FILL = 0x1,
    KOM_PAGE_COPY_BACKGROUND = 0x2,
    KOM_PAGE_COPY_BACKGROUND_MODE = 0x4,
    KOM_PAGE_COPY_OBJECTS = 0x8,
    KOM_PAGE_COPY_TRANSITION = 0x10,
    KOM_PAGE_COPY_REGIONS = 0x20,
    KOM_PAGE_COPY_METADATA = 0x40,
};

// Reads the clipboard through the clipboard manager and pastes what it holds into `pages` (or
// the document at `index` for pages). `view` maps page to window coordinates (identity when
// null). `out` (may be null; set to null first) receives what was inserted: the pasted objects
// of a single page, the inserted pages, or the files read. `fromFiles` and `unplayable` (may be
// null) go to KOMClipboardManager::ReadObjects. Returns the kind handled, 0 when nothing was pasted.
uint32_t PasteFromClipboard(KOMDocumentObject* document, KOSList* pages, uint32_t index, uint32_t accepted,
                            KOSTransform* view, KOSList** out, bool* fromFiles, KOSString** unplayable);
// Where `objects` should land on the layer: centred on the page (width, height) with `centre`,
// then moved on by 5 window pixels for each object already there that equals a pasted one.
KOS_POINTF GetPasteOffset(KOMLayerObject* layer, bool centre, KOSCollection* objects, float width, float height,
                          KOSTransform* view);
// Copies the chosen properties of `source` onto `target`, in one undo step of its document.
void CopyPageProperties(KOMPageObject* target, KOMPageObject* source, uint32_t flags);
