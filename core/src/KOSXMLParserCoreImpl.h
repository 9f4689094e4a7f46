// KOSXMLParserCoreImpl: the XML push parser. Each Parse runs its own Expat parser (the UTF-16
// build, so every text reaches the receiver as UTF-16) over the stream, read in blocks. Blocks are
// kBlockSize while the text is made of small tokens; while one token (a long comment, a start tag
// with long values) is still open after a block, the next block is at least as long as the part
// of it already read. Expat scans an open token again from its start on every block, so any
// token costs time linear in its length.
//
// Input comes from outside (notebooks, packages, manifests), so nothing beyond the stream is
// ever read: parameter entities are never parsed, no external entity is loaded, and a document
// that declares a parsed entity or refers to an entity it does not declare is refused. Expat's
// guard against amplifying entity expansion stays at its defaults. Text that is not well-formed
// UTF-16 (a surrogate without its partner) is refused too. Element nesting is handled
// by Expat without recursion, so no depth limit is needed here.
#pragma once

#include <cstdint>

#include "KOSRefCounted.h"
#include "kos/KOSXML.h"

class KOSXMLParserCoreImpl final : public KOSRefCounted<KOSXMLParser> {
public:
    // Null when it cannot be allocated.
    static KOSXMLParserCoreImpl* Create();

    // Answers IID_KOSXMLParser alone.
    bool QueryInterface(const GUID* id, void** out) override;
    bool Parse(KOSXMLParserCallback* callback, KOSIO* stream) override;

    // Refuses text holding a token (a start tag with its attributes, a comment, a processing
    // instruction, a declaration) longer than `bytes` of input, before Expat holds more of it
    // than that. Without it a token may be as long as Expat can hold.
    void SetTokenLimit(uint32_t bytes) { m_tokenLimit = bytes; }

    // The block handed to Expat at a time while no long token is open.
    static constexpr uint32_t kBlockSize = 64 * 1024;

private:
    KOSXMLParserCoreImpl() = default;

    uint32_t m_tokenLimit = UINT32_MAX;
};
