// KOSXMLDocumentImpl: a document node (kind 0), the top of a tree; its children are elements and
// comments.
#pragma once

#include "KOSXMLNodeBase.h"

class KOSXMLElementImpl;

class KOSXMLDocumentImpl final : public KOSXMLNodeBase<KOSXMLDocument> {
public:
    // Null when it cannot be allocated.
    static KOSXMLDocumentImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSXMLDocument; }

    bool Load(KOSIO* stream) override;
    bool Save(KOSIO* stream) override;
    bool GetDocumentElement(KOSXMLElement** out) override;

    // The first child element; borrowed, null when none.
    KOSXMLElementImpl* DocumentElement() const;

private:
    KOSXMLDocumentImpl() : KOSXMLNodeBase(KOS_XML_DOCUMENT_NODE) {}
    ~KOSXMLDocumentImpl() override = default;
};
