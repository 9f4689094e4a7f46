// The editor's smaller services: the device manager (the devices of the open documents), the
// clipboard manager (editor objects on the clipboard) and the object view factory (document
// managers and views).
#pragma once

#include <cstdint>

#include "kom/KOMEditorTypes.h"
#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"

class KOMDocumentManager;
class KOMPageObject;
class KWSClipboard;
class KWSWindow;

class KOMDeviceManager : public KOSInterface {
public:
    // The source of the device-list events; one reference.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KOMClipboardManager : public KOSInterface {
public:
    // The objects, pages or files on the clipboard; a new list.
    virtual bool ReadObjects(KWSClipboard* clipboard, KOMPageObject* firstTarget, uint32_t acceptedKinds,
                             uint32_t options, KOSList** out, uint32_t value1, uint32_t value2) = 0;
    // 1 objects, 2 pages, 4 page properties, 8 files, 0 nothing acceptable.
    virtual uint32_t GetPasteContentKind(KWSClipboard* clipboard, uint32_t acceptedKinds, bool* ownFormat) = 0;
    virtual void RenderFormat(KWSClipboard* clipboard, uint32_t format, uint32_t flags) = 0;
};

class KOMObjectViewFactory : public KOSInterface {
public:
    // A new document manager (one reference) for a host window.
    virtual bool CreateDocumentManager(const char16_t* name, KWSWindow* hostWindow, uint32_t flags,
                                       KOMDocumentManager** out) = 0;
};
