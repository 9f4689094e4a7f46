// KOSXMLDocumentImpl: a document node (kind 0), the top of a tree; its children are elements and
// comments. It reads itself from a stream as the receiver of a parse (Load) and writes itself
// with KOSXMLWriter (Save).
#pragma once

#include <vector>

#include "KOSXMLNodeBase.h"

class KOSXMLElementImpl;

class KOSXMLDocumentImpl final : public KOSXMLNodeBase<KOSXMLDocument>, public KOSXMLParserCallback {
public:
    // Null when it cannot be allocated.
    static KOSXMLDocumentImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSXMLDocument; }

    bool Load(KOSIO* stream) override;
    bool Save(KOSIO* stream) override;
    bool GetDocumentElement(KOSXMLElement** out) override;

    // What Load reads, far beyond any real document: a token (a start tag with its attributes, a
    // comment, a processing instruction) of at most kMaxTokenBytes of input, and at most
    // kMaxAttributes attributes on an element. Anything more fails the load.
    static constexpr uint32_t kMaxTokenBytes = 16u << 20;
    static constexpr size_t kMaxAttributes = 4096;

    // The first child element; borrowed, null when none.
    KOSXMLElementImpl* DocumentElement() const;

    // The receiver of Load's parse. Outside Load every event is ignored.
    bool IsParsing() override { return m_parsing; }
    void OnParseStart() override {}
    void OnParseEnd() override {}
    void OnStartElement(const char16_t* name, const char16_t** attributes) override;
    void OnEndElement(const char16_t* name) override;
    void OnCharacterData(const char16_t* text, int32_t length) override;
    void OnStartCDATA() override;
    void OnEndCDATA() override;
    void OnProcessingInstruction(const char16_t* target, const char16_t* data) override;
    void OnNotationDecl(const char16_t*, const char16_t*, const char16_t*) override {}
    void OnUnparsedEntityDecl(const char16_t*, const char16_t*, const char16_t*, const char16_t*) override {}
    void OnComment(const char16_t* text) override;

private:
    KOSXMLDocumentImpl() : KOSXMLNodeBase(KOS_XML_DOCUMENT_NODE) {}
    ~KOSXMLDocumentImpl() override = default;

    // Appends a new node (the creator's reference) to the innermost open node, adopting the
    // reference; when `open`, the node becomes the innermost open node. A node that cannot be
    // made stops the load; one the open node does not accept is dropped. Answers the node when
    // it was appended (borrowed), else null.
    KOSXMLNodeCoreImpl* Add(KOSXMLNodeCoreImpl* made, bool open);
    // Joining the pieces of a comment, CDATA section or processing instruction that the writer
    // split at CRs (see KOSXMLWriter): after such a node, character data of CRs alone (only a
    // character reference gives one) is held back, and a node of the same kind (a processing
    // instruction of the same target) that follows at once is appended to it, the CRs between.
    // Any other event lets the CRs go as before, which drops them (blank text beside a node that
    // is not text). Answers the node to join when the pieces may be joined, and ends the join.
    KOSXMLNodeCoreImpl* TakeJoin(uint32_t kind);
    // A comment or processing instruction: `append` adds its text to the node it joins, or the
    // node `make` answers is added; either way it is the node later pieces may join.
    template <class Append, class Make>
    void AddOrJoin(uint32_t kind, Append&& append, Make&& make);
    void EndJoin()
    {
        m_joinable = nullptr;
        m_heldCRs = 0;
    }
    // Ends the load as a failure: every later event is ignored.
    void Stop() { m_parsing = false; }

    // During Load: the open nodes, this document at the bottom, the innermost last. Borrowed:
    // each is held by its parent.
    std::vector<KOSXMLNodeCoreImpl*> m_open;
    // True while Load accepts events.
    bool m_parsing = false;
    // During Load: the node that pieces may join (borrowed), and the CRs held back after it.
    KOSXMLNodeCoreImpl* m_joinable = nullptr;
    size_t m_heldCRs = 0;
};
