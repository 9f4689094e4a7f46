// Pages and documents that are still blank, new blank pages, clearing chosen properties of a
// page, interactive mode, the recognizers' identifiers and the default locale.
#pragma once

#include <cstdint>

#include "kdk/KDKDeviceDeclarations.h"
#include "kom/KOMContainers.h"

// ClearPageProperties flags (the bits of CopyPageProperties).
enum : uint32_t {
    KOM_PAGE_CLEAR_FILL = 0x01,
    KOM_PAGE_CLEAR_BACKGROUND = 0x02,
    KOM_PAGE_CLEAR_BACKGROUND_MODE = 0x04,
    KOM_PAGE_CLEAR_OBJECTS = 0x08,
    KOM_PAGE_CLEAR_ANIMATIONS = 0x10,
    KOM_PAGE_CLEAR_REGIONS = 0x20,
    KOM_PAGE_CLEAR_METADATA = 0x40,
};

// A new page of 1024 x 768, opaque white, with one empty layer that is current.
bool CreateBlankPage(KOMPageObject** out);
// True when the page's current layer is empty, it has no background and no region.
bool IsPageBlank(KOMPageObject* page);
// True for a document of one blank page with nothing to redo.
bool IsDocumentBlank(KOMDocumentObject* document);
// Clears the chosen properties in one undo step of the page's document (when it has one).
void ClearPageProperties(KOMPageObject* page, uint32_t flags);
// Switches interactive mode off: false when the service is missing or refuses.
bool DisableInteractiveMode();
// True when `device` drives interactive mode (the same unique id); with `skipFlagged` a device
// with a writing surface (its class, or one of its child devices' classes, flagged) never does.
bool IsInteractiveDevice(KCSDevice* device, bool skipFlagged);
// The id of the first recognizer of a kind (0 handwriting, 1 shapes), cached for the process
// once found; -1 when there is none.
int32_t GetRecognizerId(uint32_t kind);
// True when the system's locale is exactly "en_us".
bool IsDefaultLocale();
// True when `locale` is exactly "en_us": no other case, no dash for the underscore.
bool IsDefaultLocaleId(const char16_t* locale);
