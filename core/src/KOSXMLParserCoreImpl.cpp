#include "KOSXMLParserCoreImpl.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <new>

#include "kos/KOSIO.h"

static_assert(sizeof(XML_Char) == sizeof(char16_t), "Expat must be the UTF-16 build (XML_UNICODE)");

namespace {

// Expat's UTF-16 units as the suite's text.
const char16_t* Text(const XML_Char* s) { return reinterpret_cast<const char16_t*>(s); }
const char16_t** TextList(const XML_Char** s) { return reinterpret_cast<const char16_t**>(s); }

// Expat's user data during one parse.
struct ParseContext {
    XML_Parser parser = nullptr;
    KOSXMLParserCallback* receiver = nullptr;
    // Set when the parse was stopped for a refused document or a failing receiver.
    bool refused = false;
};

void Refuse(ParseContext* context)
{
    context->refused = true;
    XML_StopParser(context->parser, XML_FALSE);
}

// Whether a run of units is well-formed UTF-16: every high surrogate followed by a low one and
// no low surrogate alone. Expat's UTF-16 input decoding takes any unit after a high surrogate
// as its pair, so text it hands over is checked before any receiver sees it.
bool WellFormed(const XML_Char* s, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const unsigned c = s[i];
        if (c < 0xD800 || c > 0xDFFF) continue;
        if (c > 0xDBFF || i + 1 == length || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
        ++i;
    }
    return true;
}

// The same for terminated texts; null is well-formed.
bool WellFormed(const XML_Char* s)
{
    if (s == nullptr) return true;
    size_t length = 0;
    while (s[length] != 0) ++length;
    return WellFormed(s, length);
}

template <class... Texts>
bool WellFormed(const XML_Char* first, Texts... rest)
{
    return WellFormed(first) && WellFormed(rest...);
}

// Runs one event on the receiver unless it has stopped accepting them; `valid` is whether the
// event's texts are well-formed, and an event that is not ends the parse as a failure. Nothing
// may unwind through Expat's C frames, so a throwing receiver ends the parse as a failure too.
template <class Event>
void Deliver(void* userData, bool valid, Event&& event)
{
    auto* context = static_cast<ParseContext*>(userData);
    if (context->refused) return; // Expat may still report an event or two after a stop
    if (!valid) {
        Refuse(context);
        return;
    }
    try {
        if (context->receiver->IsParsing()) event(context->receiver);
    } catch (...) {
        Refuse(context);
    }
}

void XMLCALL StartElement(void* userData, const XML_Char* name, const XML_Char** attributes)
{
    bool valid = WellFormed(name);
    for (const XML_Char** a = attributes; valid && *a != nullptr; a += 2) valid = WellFormed(a[0], a[1]);
    Deliver(userData, valid, [&](KOSXMLParserCallback* r) { r->OnStartElement(Text(name), TextList(attributes)); });
}

void XMLCALL EndElement(void* userData, const XML_Char* name)
{
    Deliver(userData, WellFormed(name), [&](KOSXMLParserCallback* r) { r->OnEndElement(Text(name)); });
}

void XMLCALL CharacterData(void* userData, const XML_Char* text, int length)
{
    Deliver(userData, length >= 0 && WellFormed(text, static_cast<size_t>(length)),
            [&](KOSXMLParserCallback* r) { r->OnCharacterData(Text(text), length); });
}

void XMLCALL StartCDATA(void* userData)
{
    Deliver(userData, true, [](KOSXMLParserCallback* r) { r->OnStartCDATA(); });
}

void XMLCALL EndCDATA(void* userData)
{
    Deliver(userData, true, [](KOSXMLParserCallback* r) { r->OnEndCDATA(); });
}

void XMLCALL ProcessingInstruction(void* userData, const XML_Char* target, const XML_Char* data)
{
    Deliver(userData, WellFormed(target, data),
            [&](KOSXMLParserCallback* r) { r->OnProcessingInstruction(Text(target), Text(data)); });
}

void XMLCALL NotationDecl(void* userData, const XML_Char* name, const XML_Char* /*base*/, const XML_Char* systemId,
                          const XML_Char* publicId)
{
    Deliver(userData, WellFormed(name, systemId, publicId),
            [&](KOSXMLParserCallback* r) { r->OnNotationDecl(Text(name), Text(systemId), Text(publicId)); });
}

void XMLCALL UnparsedEntityDecl(void* userData, const XML_Char* name, const XML_Char* /*base*/,
                                const XML_Char* systemId, const XML_Char* publicId, const XML_Char* notationName)
{
    Deliver(userData, WellFormed(name, systemId, publicId, notationName), [&](KOSXMLParserCallback* r) {
        r->OnUnparsedEntityDecl(Text(name), Text(systemId), Text(publicId), Text(notationName));
    });
}

void XMLCALL Comment(void* userData, const XML_Char* text)
{
    Deliver(userData, WellFormed(text), [&](KOSXMLParserCallback* r) { r->OnComment(Text(text)); });
}

// Expat reports unparsed entities (which never expand into content) to UnparsedEntityDecl and
// every other entity declaration here. Internal entities would let a few bytes of input grow
// into any amount of text, and external ones would reach outside the stream: both are refused.
void XMLCALL EntityDecl(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                        const XML_Char*, const XML_Char*, const XML_Char*)
{
    Refuse(static_cast<ParseContext*>(userData));
}

// A reference to an entity that only an external subset could declare: its text cannot be
// known, and dropping it would load a document with content silently missing.
void XMLCALL SkippedEntity(void* userData, const XML_Char*, int)
{
    Refuse(static_cast<ParseContext*>(userData));
}

// Owns one Expat parser.
class ExpatParser {
public:
    ExpatParser() : m_parser(XML_ParserCreate(nullptr)) {}
    ~ExpatParser()
    {
        if (m_parser != nullptr) XML_ParserFree(m_parser);
    }
    ExpatParser(const ExpatParser&) = delete;
    ExpatParser& operator=(const ExpatParser&) = delete;
    XML_Parser get() const { return m_parser; }

private:
    XML_Parser m_parser;
};

// Reads up to `size` bytes into `buffer`, as many reads as it takes. `ended` is set when the
// stream reported its end. False when a read failed.
bool Fill(KOSIO* stream, char* buffer, uint32_t size, uint32_t& got, bool& ended)
{
    got = 0;
    while (got < size) {
        uint32_t done = 0;
        if (!stream->Read(buffer + got, 1, size - got, &done)) {
            if (stream->GetLastError() != KOS_IO_ERROR_END) return false;
            ended = true;
            return true;
        }
        if (done == 0) {
            ended = true;
            return true;
        }
        got += done;
    }
    return true;
}

// Feeds the stream to Expat block by block. True when the stream was read to its end and the
// text was well-formed, or when the receiver stopped the parse.
bool Run(ParseContext& context, KOSIO* stream, uint32_t tokenLimit)
{
    XML_Parser parser = context.parser;
    uint32_t size = 0;
    if (!stream->GetSize(&size) || size == 0) return false;
    // Expat holds the open part of a token and the next block in one buffer of int size.
    constexpr uint64_t kMostHeld = INT_MAX / 2;
    uint64_t fed = 0;
    uint64_t block = std::min(size, KOSXMLParserCoreImpl::kBlockSize);
    for (bool ended = false; !ended;) {
        void* buffer = XML_GetBuffer(parser, static_cast<int>(block));
        if (buffer == nullptr) return false;
        uint32_t got = 0;
        if (!Fill(stream, static_cast<char*>(buffer), static_cast<uint32_t>(block), got, ended)) return false;
        if (got == 0) break;
        if (XML_ParseBuffer(parser, static_cast<int>(got), XML_FALSE) != XML_STATUS_OK) return false;
        fed += got;
        bool parsing = false;
        try {
            parsing = context.receiver->IsParsing();
        } catch (...) {
            return false;
        }
        if (!parsing) return true;
        // The bytes of the token still open: from where Expat stopped to the end of what it has.
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        const uint64_t open = at >= 0 && static_cast<uint64_t>(at) <= fed ? fed - static_cast<uint64_t>(at) : 0;
        if (open >= tokenLimit || open > kMostHeld) return false;
        // The next block re-scans the open part once and adds at least as much, so every byte
        // is scanned a bounded number of times; near the limit it adds no more than the limit
        // allows, so that a token beyond it is never completed.
        block = std::min<uint64_t>(std::max<uint64_t>(KOSXMLParserCoreImpl::kBlockSize, open), tokenLimit - open);
    }
    // The final call reports text that ends inside a token or before the document element
    // closed, so it counts like any other.
    return XML_Parse(parser, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
}

} // namespace

KOSXMLParserCoreImpl* KOSXMLParserCoreImpl::Create() { return new (std::nothrow) KOSXMLParserCoreImpl(); }

bool KOSXMLParserCoreImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSXMLParser);
}

bool KOSXMLParserCoreImpl::Parse(KOSXMLParserCallback* callback, KOSIO* stream)
{
    if (callback == nullptr || stream == nullptr) return false;
    callback->OnParseStart();
    bool ok = false;
    {
        ExpatParser expat;
        if (XML_Parser parser = expat.get()) {
            ParseContext context{parser, callback};
            XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
            XML_SetUserData(parser, &context);
            XML_SetElementHandler(parser, StartElement, EndElement);
            XML_SetCharacterDataHandler(parser, CharacterData);
            XML_SetCdataSectionHandler(parser, StartCDATA, EndCDATA);
            XML_SetProcessingInstructionHandler(parser, ProcessingInstruction);
            XML_SetUnparsedEntityDeclHandler(parser, UnparsedEntityDecl);
            XML_SetNotationDeclHandler(parser, NotationDecl);
            XML_SetCommentHandler(parser, Comment);
            XML_SetEntityDeclHandler(parser, EntityDecl);
            XML_SetSkippedEntityHandler(parser, SkippedEntity);
            ok = Run(context, stream, m_tokenLimit) && !context.refused;
        }
    }
    callback->OnParseEnd();
    return ok;
}
