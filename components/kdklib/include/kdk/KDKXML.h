// Helpers on the core's XML document model: child elements by name, an element's text, a
// depth-first search, and a document to and from a string.
//
// Tag names compare exactly (case-sensitive UTF-16 units). Child walks see every child in
// document order; attribute children are skipped. Every object handed out through an
// out-parameter carries one reference for the caller. They reach the core through the SDK
// service pointers; without the services they need they answer false and a null out.
#pragma once

#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kos/KOSCollections.h"
#include "kos/KOSString.h"
#include "kos/KOSXML.h"

// A new list of the child elements of `node` in document order: all of them when `name` is
// null, else those whose tag name is `name`. True when the list holds at least one element; the
// list is handed out also when it is empty (out is null only when no list could be made or
// `node` is null).
bool KDKXMLGetChildElements(KOSXMLNode* node, const char16_t* name, KOSList** out);

// The first child element of `node` whose tag name is `name`; false (out null) when none.
bool KDKXMLGetChildElement(KOSXMLNode* node, const char16_t* name, KOSXMLElement** out);

// A copy of the data of the first text child of `node`; false (out null) when there is none.
bool KDKXMLGetText(KOSXMLNode* node, KOSString** out);

// The first element named `name` below `node` in depth-first document order (each element's
// descendants come before its next sibling; `node` itself is not tested); false (out null) when
// none.
bool KDKXMLFindElement(KOSXMLNode* node, const char16_t* name, KOSXMLElement** out);

// The saved text of `document` without the XML declaration and the line break that follows it
// (the document element and everything below it, as the saver writes them). False (out null)
// for a null document, a document without an element, or when it cannot be saved.
bool KDKXMLToString(KOSXMLDocument* document, KOSString** out);

// A new document parsed from `text`. A text that carries no XML declaration is parsed as if
// `<?xml version="1.0" ?>` preceded it. False (out null) when the text is not well-formed.
bool KDKXMLFromString(const char16_t* text, KOSXMLDocument** out);

// The child elements of `node` in document order, each with a reference (empty for a null node
// or one without element children).
std::vector<KDKPtr<KOSXMLElement>> KDKXMLChildElementList(KOSXMLNode* node);

// The tag name of `element`; empty when it has none.
std::u16string KDKXMLTagName(KOSXMLElement* element);

// The value of the attribute `name` of `element` into `out`; false (out unchanged) when the
// element has no such attribute.
bool KDKXMLGetAttribute(KOSXMLElement* element, const char16_t* name, std::u16string& out);

// The string `name` of a resource document: the text of the first `STRING` child, with the
// attribute NAME equal to `name`, of the `STRINGTABLE` child of the `RESOURCE` child of
// `document`; a string found without text gives the empty string. False (out null) when there is
// no such string.
bool KDKFindResourceString(KOSXMLNode* document, const char16_t* name, KOSString** out);
