// The editor's smaller services: the device manager (the devices of the open documents), the
// clipboard manager (editor objects on the clipboard) and the object view factory (document
// managers and views).
#pragma once

#include <cstdint>

#include "kom/KOMEditorTypes.h"
#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"

class KCSDevice;
class KGSImage;
class KOMObject;
class KOSString;
class KOMDocumentManager;
class KOMPageObject;
class KOMSelectionManager;
class KOMSelectionManagerCallback;
class KOMView;
class KWSClipboard;
class KWSWindow;

class KOMDeviceManager : public KOSInterface {
public:
    // Whether a document of any program of the desktop has the device attached.
    virtual bool IsDeviceInUse(KCSDevice* device) = 0;
    // The source of the device-list events (cast by the message manager); one reference.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

// Content kinds: 1 document objects, 2 pages, 4 a page background, 8 document files (masks of
// the accepted kinds). Clipboard kinds: 1 the drag slot, anything else the clipboard slot.
class KOMClipboardManager : public KOSInterface {
public:
    // Keeps deep copies of `objects` in the slot for later rendering and pasting.
    virtual void StoreObjects(uint32_t clipboardKind, uint32_t contentKind, uint32_t dropKind, KOSList* objects) = 0;
    // Places the delayed format's data (bitmap, metafile or editor objects) on the clipboard.
    virtual void RenderFormat(KWSClipboard* clipboard, uint32_t format, uint32_t background) = 0;
    // A new bitmap of the objects' union (background alpha 0: transparent).
    virtual void RenderObjectsToBitmap(KOSList* objects, uint32_t background, KGSImage** out) = 0;
    // 0 none, 1 copy, 2 move.
    virtual uint32_t GetDropEffect(uint32_t allowedEffects) = 0;
    virtual uint32_t GetPasteContentKind(KWSClipboard* clipboard, uint32_t acceptedKinds, bool* ownFormat) = 0;
    virtual uint32_t GetDropContentKind(KWSClipboard* clipboard, uint32_t acceptedKinds, bool* out) = 0;
    // The objects, pages or files on the clipboard; a new list. `page` (may be null) sizes
    // pasted text and clips; `unplayable` receives the extension of a clip file it cannot play.
    virtual bool ReadObjects(KWSClipboard* clipboard, KOMObject* page, uint32_t acceptedKinds, uint32_t imageFlags,
                             KOSList** out, bool* fromFiles, KOSString** unplayable) = 0;
    virtual void ClearDragObjects(bool keepLocalDrag) = 0;
};

class KOMObjectViewFactory : public KOSInterface {
public:
    // Each operation makes a new object with the arguments passed through to its constructor
    // and hands it over with one reference (the caller's); false and null when none was made.
    virtual bool CreateDocumentManager(const char16_t* name, KWSWindow* hostWindow, uint32_t flags,
                                       KOMDocumentManager** out) = 0;
    // The single-page editing view: view flags, desk, page border and page shadow colours, the
    // four selection colours and the handle size, rubber-band fill and line colours, zoom
    // rectangle fill and line colours.
    virtual bool CreateSinglePageView(KOMDocumentManager* manager, KWSWindow* parent, uint32_t flags,
                                      uint32_t deskColor, uint32_t borderColor, uint32_t shadowColor,
                                      uint32_t selectionColor1, uint32_t selectionColor2, uint32_t selectionColor3,
                                      uint32_t selectionColor4, float handleSize, uint32_t bandFillColor,
                                      uint32_t bandLineColor, uint32_t zoomFillColor, uint32_t zoomLineColor,
                                      KOMView** out) = 0;
    // The page thumbnail list and the file attachment list: flags and seven colours.
    virtual bool CreateMultiPageView(KOMDocumentManager* manager, KWSWindow* parent, uint32_t flags, uint32_t color1,
                                     uint32_t color2, uint32_t color3, uint32_t color4, uint32_t color5,
                                     uint32_t color6, uint32_t color7, KOMView** out) = 0;
    virtual bool CreateFileAttachmentView(KOMDocumentManager* manager, KWSWindow* parent, uint32_t flags,
                                          uint32_t color1, uint32_t color2, uint32_t color3, uint32_t color4,
                                          uint32_t color5, uint32_t color6, uint32_t color7, KOMView** out) = 0;
    // A list selection manager for a view's window: item spacings, inflate distances, two
    // further numbers, show-insert-point and copy-only flags, four colours.
    virtual bool CreateSelectionManager(KOMView* view, KWSWindow* window, KOMSelectionManagerCallback* callback,
                                        uint32_t flags, int32_t horizontalSpacing, int32_t verticalSpacing,
                                        int32_t inflateX, int32_t inflateY, int32_t value1, int32_t value2,
                                        uint8_t showInsertPoint, uint8_t copyOnly, uint32_t color1, uint32_t color2,
                                        uint32_t color3, uint32_t color4, KOMSelectionManager** out) = 0;
};
