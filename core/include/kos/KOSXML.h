// The XML document model: a tree of reference-counted nodes of seven kinds, made by the XML
// factory and linked by the tree operations of KOSXMLNode.
//
// Model rules:
// - Attributes are ordinary children of their element: the child list, GetFirstChild,
//   HasChildNodes and the sibling links see them. Nothing keeps attribute names unique; every
//   lookup by name answers the last attribute of that name in child order.
// - An element's text is its first child of kind KOS_XML_TEXT_NODE.
// - Which children a parent accepts: a document takes elements and comments; an element takes
//   every kind but a document; the other kinds take no children. A node is never accepted below
//   itself or below one of its descendants.
// - A parent holds one reference on each child. Parent and sibling links are not counted; when a
//   parent is destroyed or lets a child go, the child's parent and sibling links are cleared.
// - Every node out-parameter receives a reference that the caller releases; strings handed out
//   are new copies. After a failure an out-parameter is null.
// - Node counts are plain: a document and its nodes belong to one thread at a time. The factory
//   may be called from any thread.
// - Texts passed in are NUL-terminated UTF-16; a null text is taken as the empty text.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSXMLNode, "{5440A8F2-3224-4613-BD5C-C9FAB154AD72}");
KOS_DEFINE_ID(IID_KOSXMLDocument, "{BAA81AE3-0BFD-4EC8-BF74-824016DAC743}");
KOS_DEFINE_ID(IID_KOSXMLElement, "{25F8FE95-AB30-416B-B4A9-B8A39EEB6085}");
KOS_DEFINE_ID(IID_KOSXMLAttribute, "{26E48350-CBC5-4B39-8DB4-021D8D936655}");
KOS_DEFINE_ID(IID_KOSXMLCharacterData, "{CB2C5037-1557-4838-95A6-24A3103713F7}");
KOS_DEFINE_ID(IID_KOSXMLProcessingInstruction, "{852B10BD-AEFD-40AD-AC67-1ABA3EA6443F}");
KOS_DEFINE_ID(IID_KOSXMLFactory, "{E2FC2A99-2C5D-474B-849D-A39C91AB194A}");
KOS_DEFINE_ID(IID_KOSXMLParser, "{37702F0D-9AE0-4BCA-9352-E5054CA79F98}");

// Node kinds (KOSXMLNode::GetNodeType), fixed when the node is made.
inline constexpr uint32_t KOS_XML_DOCUMENT_NODE = 0;
inline constexpr uint32_t KOS_XML_ELEMENT_NODE = 1;
inline constexpr uint32_t KOS_XML_ATTRIBUTE_NODE = 2;
inline constexpr uint32_t KOS_XML_PROCESSING_INSTRUCTION_NODE = 3;
inline constexpr uint32_t KOS_XML_COMMENT_NODE = 4;
inline constexpr uint32_t KOS_XML_TEXT_NODE = 5;
inline constexpr uint32_t KOS_XML_CDATA_SECTION_NODE = 6;

class KOSIO;
class KOSXMLAttribute;
class KOSXMLElement;

// Every node kind. Clone makes a deep copy (children included) without a parent; Compare orders
// by type id, then the node's own strings, then the child lists (count first, then child by
// child); a comment and a text node with the same text compare equal.
class KOSXMLNode : public KOSObject {
public:
    virtual uint32_t GetNodeType() = 0;
    // False (out null) at the top of a tree.
    virtual bool GetParentNode(KOSXMLNode** out) = 0;
    // A new list holding the children in document order (attributes included); the nodes are
    // shared, not copied. `flag` has no effect.
    virtual bool GetChildNodes(KOSList** out, bool flag) = 0;
    // False when there are no children.
    virtual bool GetFirstChild(KOSXMLNode** out) = 0;
    virtual bool GetLastChild(KOSXMLNode** out) = 0;
    // False at the ends of the parent's child list (and for a node without a parent).
    virtual bool GetPreviousSibling(KOSXMLNode** out) = 0;
    virtual bool GetNextSibling(KOSXMLNode** out) = 0;
    // A new list of the attribute children, in child order; empty for the other kinds. `flag`
    // has no effect.
    virtual bool GetAttributeNodes(KOSList** out, bool flag) = 0;
    // Adds `child` at the end. A child that has a parent (this one included) is moved; the caller
    // need not hold a reference for the move. False, nothing changed, when `child` is null or not
    // accepted here.
    virtual bool AppendChild(KOSXMLNode* child) = 0;
    // True when there is any child, attributes included.
    virtual bool HasChildNodes() = 0;
    // Puts `newChild` directly before (after) `refChild`, moving it when it has a parent. False,
    // nothing changed, when `newChild` is null, not accepted, the same node as `refChild`, or
    // when `refChild` is not a child of this node.
    virtual bool InsertBefore(KOSXMLNode* newChild, KOSXMLNode* refChild) = 0;
    virtual bool InsertAfter(KOSXMLNode* newChild, KOSXMLNode* refChild) = 0;
    // Unlinks `child` and drops this node's reference on it. False only for null; a node that is
    // not a child changes nothing and answers true.
    virtual bool RemoveChild(KOSXMLNode* child) = 0;
    // InsertAfter(newChild, oldChild) then RemoveChild(oldChild); false when either is null or
    // the insertion is refused.
    virtual bool ReplaceChild(KOSXMLNode* newChild, KOSXMLNode* oldChild) = 0;
};

// The receiver of a parse's events (KOSXMLParser::Parse). It carries no reference count: the
// caller keeps it alive during the parse. Every text is NUL-terminated UTF-16 except the
// character data, which comes as a counted run. Element and attribute names arrive as written
// (prefixes included: no namespace processing).
class KOSXMLParserCallback {
public:
    virtual ~KOSXMLParserCallback() = default;
    // Asked before every event and after every block of input: false makes later events no-ops
    // and ends the parse after the current block.
    virtual bool IsParsing() = 0;
    // Before the first byte and after the last.
    virtual void OnParseStart() = 0;
    virtual void OnParseEnd() = 0;
    // `attributes`: name, value, name, value... in document order, ended by a null name.
    virtual void OnStartElement(const char16_t* name, const char16_t** attributes) = 0;
    virtual void OnEndElement(const char16_t* name) = 0;
    // A piece of text, not terminated; `length` counts UTF-16 units. One run of text may come
    // in several pieces (line ends and references arrive separately).
    virtual void OnCharacterData(const char16_t* text, int32_t length) = 0;
    virtual void OnStartCDATA() = 0;
    virtual void OnEndCDATA() = 0;
    virtual void OnProcessingInstruction(const char16_t* target, const char16_t* data) = 0;
    // Declarations of the document type; absent ids are null.
    virtual void OnNotationDecl(const char16_t* name, const char16_t* systemId, const char16_t* publicId) = 0;
    virtual void OnUnparsedEntityDecl(const char16_t* name, const char16_t* systemId, const char16_t* publicId,
                                      const char16_t* notationName) = 0;
    virtual void OnComment(const char16_t* text) = 0;
};

// A push parser over a stream, made by KOSXMLFactory::CreateParser. Its count is plain; it may
// be reused for one parse after another.
class KOSXMLParser : public KOSInterface {
public:
    // Reads `stream` (open for reading) from its current position to its end and delivers the
    // events to `callback`. The encoding is detected from the byte-order mark and the XML
    // declaration (UTF-8 by default; UTF-16 either order). Nothing is ever loaded from outside
    // the stream: a document that declares a parsed entity (internal or external, general or
    // parameter) or refers to an entity it does not declare is refused, as is input that would
    // decode to a surrogate without its partner; every text delivered is well-formed UTF-16.
    // True when the stream was read to its end (or the receiver stopped the parse) and the
    // text was well-formed; false for an empty stream, a stream whose size cannot be read, a
    // read error, malformed text or a refused document.
    virtual bool Parse(KOSXMLParserCallback* callback, KOSIO* stream) = 0;
};

// Kind 0. Children: elements and comments.
class KOSXMLDocument : public KOSXMLNode {
public:
    // Replaces the content with the document read from `stream` (open for reading; neither
    // opened, positioned nor closed here). Whitespace-only text between tags is dropped unless
    // it follows text of the same element; the declaration, the document type and processing
    // instructions outside the document element are not kept. On failure the document is left
    // empty.
    virtual bool Load(KOSIO* stream) = 0;
    // Writes the document element and its subtree to `stream` (open for writing): UTF-16LE, byte-
    // order mark, <?xml version="1.0" ?>, CR LF line ends, two spaces of indentation per level.
    // False, nothing written, without a document element or when the tree holds what XML cannot
    // carry (control characters but TAB/LF/CR, U+FFFE, U+FFFF, lone surrogates, bad names); false
    // also when a write fails (the stream then holds a truncated text). What it writes loads again.
    virtual bool Save(KOSIO* stream) = 0;
    // The first child element; false when there is none.
    virtual bool GetDocumentElement(KOSXMLElement** out) = 0;
};

// Kind 1.
class KOSXMLElement : public KOSXMLNode {
public:
    virtual bool GetTagName(KOSString** out) = 0;
    // The value of the attribute GetAttributeNode finds; false when none.
    virtual bool GetAttribute(const char16_t* name, KOSString** out) = 0;
    // The last attribute child whose name equals `name` (exact, case-sensitive); false when none.
    virtual bool GetAttributeNode(const char16_t* name, KOSXMLAttribute** out) = 0;
    // Appends a new attribute node; one of the same name is kept (lookups then answer the new
    // one). False, nothing added, when `name` is not an XML name.
    virtual bool SetAttribute(const char16_t* name, const char16_t* value) = 0;
    // AppendChild(attribute).
    virtual bool SetAttributeNode(KOSXMLAttribute* attribute) = 0;
    // Removes only the attribute GetAttributeNode finds; true also when there is none.
    virtual bool RemoveAttribute(const char16_t* name) = 0;
    // RemoveChild(attribute); always true.
    virtual bool RemoveAttributeNode(KOSXMLAttribute* attribute) = 0;
};

// Kind 2. Takes no children.
class KOSXMLAttribute : public KOSXMLNode {
public:
    virtual bool GetName(KOSString** out) = 0;
    virtual bool GetValue(KOSString** out) = 0;
    virtual bool SetValue(const char16_t* value) = 0;
};

// Kind 3. Takes no children.
class KOSXMLProcessingInstruction : public KOSXMLNode {
public:
    virtual bool GetTarget(KOSString** out) = 0;
    virtual bool GetData(KOSString** out) = 0;
    virtual bool SetData(const char16_t* data) = 0;
};

// Kinds 4 (comment), 5 (text) and 6 (CDATA section): one interface, told apart by GetNodeType.
// Takes no children. Offsets and counts are in UTF-16 units; an offset beyond the length fails
// and leaves the text unchanged; a count that runs past the end stops at the end.
class KOSXMLCharacterData : public KOSXMLNode {
public:
    virtual bool GetData(KOSString** out) = 0;
    virtual bool SetData(const char16_t* text) = 0;
    virtual uint32_t GetLength() = 0;
    virtual bool SubstringData(uint32_t offset, uint32_t count, KOSString** out) = 0;
    virtual bool InsertData(uint32_t offset, const char16_t* text) = 0;
    virtual bool DeleteData(uint32_t offset, uint32_t count) = 0;
    virtual bool AppendData(const char16_t* text) = 0;
    // DeleteData(offset, count) then InsertData(offset, text).
    virtual bool ReplaceData(uint32_t offset, uint32_t count, const char16_t* text) = 0;
};

// The core service that makes parsers and nodes: new objects carry one reference, nodes no parent.
// Fails without memory, and (out null) for an element, attribute or target name that is no XML name.
class KOSXMLFactory : public KOSInterface {
public:
    virtual bool CreateParser(KOSXMLParser** out) = 0;
    // An empty document.
    virtual bool CreateDocument(KOSXMLDocument** out) = 0;
    virtual bool CreateElement(const char16_t* tagName, KOSXMLElement** out) = 0;
    virtual bool CreateAttribute(const char16_t* name, const char16_t* value, KOSXMLAttribute** out) = 0;
    virtual bool CreateProcessingInstruction(const char16_t* target, const char16_t* data,
                                             KOSXMLProcessingInstruction** out) = 0;
    virtual bool CreateComment(const char16_t* text, KOSXMLCharacterData** out) = 0;
    virtual bool CreateTextNode(const char16_t* text, KOSXMLCharacterData** out) = 0;
    virtual bool CreateCDATASection(const char16_t* text, KOSXMLCharacterData** out) = 0;
};
