// One long token (a comment, an attribute value) read by the XML parser: the time per MB stays
// the same from 1 to 64 MB when reading is linear in the token's length.
#include <benchmark/benchmark.h>

#include <string>

#include "KOSMemoryIOImpl.h"
#include "KOSRef.h"
#include "KOSXMLParserCoreImpl.h"

namespace {

// Takes every event and keeps nothing.
class Sink final : public KOSXMLParserCallback {
public:
    bool IsParsing() override { return true; }
    void OnParseStart() override {}
    void OnParseEnd() override {}
    void OnStartElement(const char16_t*, const char16_t**) override {}
    void OnEndElement(const char16_t*) override {}
    void OnCharacterData(const char16_t*, int32_t) override {}
    void OnStartCDATA() override {}
    void OnEndCDATA() override {}
    void OnProcessingInstruction(const char16_t*, const char16_t*) override {}
    void OnNotationDecl(const char16_t*, const char16_t*, const char16_t*) override {}
    void OnUnparsedEntityDecl(const char16_t*, const char16_t*, const char16_t*, const char16_t*) override {}
    void OnComment(const char16_t*) override {}
};

void RunToken(benchmark::State& state, const char* head, const char* tail)
{
    const size_t megabytes = static_cast<size_t>(state.range(0));
    const std::string text = head + std::string(megabytes << 20, 'x') + tail;
    KOSRef<KOSMemoryIOImpl> stream(KOSMemoryIOImpl::Create());
    stream->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE);
    stream->Write(text.data(), 1, static_cast<uint32_t>(text.size()), nullptr);
    KOSRef<KOSXMLParserCoreImpl> parser(KOSXMLParserCoreImpl::Create());
    Sink sink;
    for (auto _ : state) {
        stream->SetPosition(0);
        if (!parser->Parse(&sink, stream.get())) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    // Time per MB of the document.
    state.counters["per_MB"] = benchmark::Counter(static_cast<double>(text.size()) / (1 << 20),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_LongComment(benchmark::State& state) { RunToken(state, "<r><!--", "--></r>"); }
void BM_LongAttributeValue(benchmark::State& state) { RunToken(state, "<r v='", "'/>"); }

BENCHMARK(BM_LongComment)->RangeMultiplier(2)->Range(1, 64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongAttributeValue)->RangeMultiplier(2)->Range(1, 64)->Unit(benchmark::kMillisecond);

} // namespace
