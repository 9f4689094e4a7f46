// Hyperlink targets: the text an object keeps under its "HYPERLINK" metadata, what it points to
// and how it is resolved, shown and rewritten. Free functions without state or locks; every
// string handed out is a new reference for the caller.
//
// Target grammar. Three prefixes are searched anywhere in the text (the first occurrence counts,
// what stands before it is ignored); the text after the prefix is the rest:
//   page://   first | last | prev | next | 0x<id in hex> | "<page name>" | <zero-based index>
//   attach:// <file name of an attachment of the object>
//   file://   <path with '/'>; a path beginning with "./" or "../" is relative to the document's
//             folder
// An attachment prefix wins over a page prefix, a page prefix over a file prefix. Comparisons
// are ordinal and case-sensitive.
//
// In memory file links are absolute; a saved notebook holds them relative to its folder where
// the two share a leading folder. Links to pages by name or number are pinned to page ids after
// a paste, so that they keep naming the same page.
#pragma once

#include <cstdint>

#include "kom/KOMContainers.h"
#include "kos/KOSString.h"

// KOM_LINK_KIND: the family in the high 16 bits (0 other, 1 page, 2 file, 3 attachment), the
// variant in the low 16 bits.
enum KOM_LINK_KIND : uint32_t {
    KOM_LINK_OTHER = 0x00000,
    KOM_LINK_PAGE_EMPTY = 0x10000,
    KOM_LINK_PAGE_ID = 0x10001,
    KOM_LINK_PAGE_NAME = 0x10002,
    KOM_LINK_PAGE_NUMBER = 0x10003,
    KOM_LINK_PAGE_FIRST = 0x10004,
    KOM_LINK_PAGE_LAST = 0x10005,
    KOM_LINK_PAGE_PREV = 0x10006,
    KOM_LINK_PAGE_NEXT = 0x10007,
    KOM_LINK_FILE_EMPTY = 0x20000,
    KOM_LINK_FILE_ABSOLUTE = 0x20001,
    KOM_LINK_FILE_RELATIVE = 0x20002,
    KOM_LINK_ATTACHMENT = 0x30000,
};

// The kind of `target` (null reads as the empty text). With `rest`, it receives a new string
// holding the rest of the winning kind (the whole target for KOM_LINK_OTHER).
uint32_t ParseHyperlink(const char16_t* target, KOSString** rest = nullptr);
uint32_t GetHyperlinkKind(const char16_t* target);

// The relative form of an absolute file link (makeRelative) or the absolute form of a relative
// one, against `folder` (system form, no trailing separator). `out` is set to null first; false
// for an empty folder, another kind, a link already in the asked form, paths without a common
// folder and relative links that climb above the folder's root.
bool MakeRelativeFileLink(const char16_t* target, const char16_t* folder, KOSString** out, bool makeRelative);
bool MakeFileLink(const char16_t* target, const char16_t* folder, KOSString** out);
bool MakeAbsoluteFileLink(const char16_t* target, const char16_t* folder, KOSString** out);
// The path in system form of the file a file link names: absolute when the link can be resolved
// against `folder`, else the link's own path. Always true.
bool ResolveFileLink(const char16_t* link, const char16_t* folder, KOSString** out);

// The zero-based index of the page a page link names in `document`, or -1. Without checkRange
// relative links and numbers are returned as computed (next on the last page gives the count).
int32_t ResolvePageLink(const char16_t* target, KOMDocumentObject* document, bool checkRange);
// The index in the object's "ATTACHMENT" list of the attachment an attachment link names, or -1;
// `out` (may be null) receives its full path on a match.
int32_t ResolveAttachmentLink(const char16_t* target, KOMObject* object, KOSString** out);
// The text the editor shows for a target, from the module's STR_HYPERLINK_* strings. `*out` must
// be null on entry; false (nothing made) for an attachment link.
bool GetHyperlinkDisplayText(const char16_t* target, KOMDocumentObject* document, KOSString** out);

// Rewrites a link to a page by name or number into "page://0x<ID>" of the page it names now;
// stored back with flags 3. Other links, and links to no page, stay.
void PinPageLink(KOMObject* object, KOMDocumentObject* document);
void PinPageLinksInGroup(KOMGroupObject* container, KOMDocumentObject* document);
void PinPageLinksInDocument(KOMDocumentObject* document);

// Converts the file links of the object and of everything below it (children first) with
// MakeRelativeFileLink; links that cannot be converted stay. Always true.
bool ConvertFileLinks(KOMObject* object, const char16_t* folder, bool makeRelative);
bool MakeFileLinksRelative(KOMObject* object, const char16_t* folder);
bool MakeFileLinksAbsolute(KOMObject* object, const char16_t* folder);
