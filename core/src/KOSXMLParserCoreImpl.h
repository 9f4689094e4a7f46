// KOSXMLParserCoreImpl: the XML push parser. Each Parse runs its own Expat parser (the UTF-16
// build, so every text reaches the receiver as UTF-16) over the stream, read in blocks.
//
// Input comes from outside (notebooks, packages, manifests), so nothing beyond the stream is
// ever read: parameter entities are never parsed, no external entity is loaded, and a document
// that declares a parsed entity or refers to an entity it does not declare is refused. Expat's
// guard against amplifying entity expansion stays at its defaults. Text that is not well-formed
// UTF-16 (a surrogate without its partner) is refused too. Element nesting is handled
// by Expat without recursion, so no depth limit is needed here.
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSXML.h"

class KOSXMLParserCoreImpl final : public KOSRefCounted<KOSXMLParser> {
public:
    // Null when it cannot be allocated.
    static KOSXMLParserCoreImpl* Create();

    // Answers IID_KOSXMLParser alone.
    bool QueryInterface(const GUID* id, void** out) override;
    bool Parse(KOSXMLParserCallback* callback, KOSIO* stream) override;

    // The largest block handed to Expat at a time.
    static constexpr uint32_t kBlockSize = 64 * 1024;

private:
    KOSXMLParserCoreImpl() = default;
};
