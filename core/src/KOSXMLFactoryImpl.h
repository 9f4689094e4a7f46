// KOSXMLFactoryImpl: the core service that makes XML parsers, documents and nodes. It holds no
// state, so it may be called from any thread; its count is atomic.
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSXML.h"

class KOSXMLFactoryImpl final : public KOSRefCounted<KOSXMLFactory, KOSAtomicCount> {
public:
    // Null when it cannot be allocated.
    static KOSXMLFactoryImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override;
    bool CreateParser(KOSXMLParser** out) override;
    bool CreateDocument(KOSXMLDocument** out) override;
    bool CreateElement(const char16_t* tagName, KOSXMLElement** out) override;
    bool CreateAttribute(const char16_t* name, const char16_t* value, KOSXMLAttribute** out) override;
    bool CreateProcessingInstruction(const char16_t* target, const char16_t* data,
                                     KOSXMLProcessingInstruction** out) override;
    bool CreateComment(const char16_t* text, KOSXMLCharacterData** out) override;
    bool CreateTextNode(const char16_t* text, KOSXMLCharacterData** out) override;
    bool CreateCDATASection(const char16_t* text, KOSXMLCharacterData** out) override;

private:
    KOSXMLFactoryImpl() = default;
};
