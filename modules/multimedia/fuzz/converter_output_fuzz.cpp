// Hands arbitrary text to every parser of the converter program's output (stream information,
// stream mapping, progress) and builds the commands from what they read: no crash, no
// unbounded growth, whatever the program prints.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "KMSFFMpegConverterImpl.h"

namespace {

class FuzzedConverter final : public KMSFFMpegConverterCommonImpl {
public:
    FuzzedConverter() : KMSFFMpegConverterCommonImpl(u"/clip.avi", nullptr) {}

protected:
    bool RunFFMPeg(const std::vector<std::string>&, Mode) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FuzzedConverter converter;
    converter.ParseInformation(text);
    converter.ParseStreamMapping(text);
    converter.ParseProgress(text);
    converter.ConversionCommand(u"/out.mpg");
    converter.PreviewCommand(u"/out.png");
    return 0;
}
