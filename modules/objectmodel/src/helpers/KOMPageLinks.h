// Page links ("page://..." in an object's "HYPERLINK" metadata), path parts and the folders of
// extracted attachments: free functions without state or locks of their own.
//
// In memory a page link names its page by the page's object id ("page://0x1F"); a notebook file
// stores the page's index instead, and the reader turns index and name links back into id links.
#pragma once

#include <cstdint>

#include "kos/KOSString.h"

class KOMDocumentObject;
class KOMGroupObject;
class KOMObject;

enum : uint32_t {
    KOM_PAGE_LINK_NONE = 0,
    KOM_PAGE_LINK_EMPTY = 0x10000,  // "page://"
    KOM_PAGE_LINK_ID = 0x10001,     // "page://0x1F": the page's object id in hexadecimal
    KOM_PAGE_LINK_NAME = 0x10002,   // "page://\"Intro\"": the page's "NAME"
    KOM_PAGE_LINK_NUMBER = 0x10003, // "page://2": the page index, 0 for the first page
    KOM_PAGE_LINK_FIRST = 0x10004,
    KOM_PAGE_LINK_LAST = 0x10005,
    KOM_PAGE_LINK_PREV = 0x10006,
    KOM_PAGE_LINK_NEXT = 0x10007,
};

// The kind of link; "page://" may stand anywhere in the text.
uint32_t ParsePageLink(KOSString* link);
// The index of the page the link names in `document`, `current` being the index of the page the
// link is followed from; -1 when it names no page. Only a link that begins with "page://" names a
// page.
int32_t ResolvePageLink(int32_t current, KOSString* link, KOMDocumentObject* document);
// Turns a number or name link of `object` into an id link, without change notifications.
void RewritePageLink(KOMObject* object, KOMDocumentObject* document, int32_t pageIndex);
// RewritePageLink on the group and on everything below it.
void RewriteGroupPageLinks(KOMGroupObject* group, KOMDocumentObject* document, int32_t pageIndex);
// RewriteGroupPageLinks on every page of the document, with the page's index.
void ForEachGroupChildDo(KOMDocumentObject* document);

// Path parts. The separator is the system's (KOSSystem::GetPathSeparator); the forms taking
// `separator` exist for the other convention. Each hands out a new string with one reference;
// null when no string can be made.
KOSString* NormalizePathSeparators(KOSString* path);
KOSString* NormalizePathSeparators(KOSString* path, char16_t separator);
// The text after the last separator; the whole path without one.
KOSString* GetFileNamePart(KOSString* path);
KOSString* GetFileNamePart(KOSString* path, char16_t separator);
// The file name without its extension; the last folder's name for a path that ends with a
// separator; null for a path without a separator.
KOSString* GetFileTitlePart(KOSString* path);
KOSString* GetFileTitlePart(KOSString* path, char16_t separator);
// The text before the last separator (with it when asked); empty without one.
KOSString* GetDirectoryPart(KOSString* path, bool withSeparator);
KOSString* GetDirectoryPart(KOSString* path, bool withSeparator, char16_t separator);
// The text after the last '.' of the file name; empty when the file name has none (a '.' in a
// folder name is not an extension).
KOSString* GetExtensionPart(KOSString* path);
KOSString* GetExtensionPart(KOSString* path, char16_t separator);

// Creates a new empty folder "attachment_<n>" (the lowest free n) in the folder `folderName` of
// the per-process temporary folder; `out` (released first) receives its full path. False when
// the folders cannot be entered or no new folder can be made.
bool CreateAttachmentFolder(const char16_t* folderName, KOSString** out);
