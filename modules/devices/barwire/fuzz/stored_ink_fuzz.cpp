// Decodes arbitrary bytes as stored ink: the decoder must end (ok or failed) without reading past
// the data, and every stroke it reports holds points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KBSStoredInk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::array<int32_t, 14> buttons{};
    buttons[0] = 1;
    KBSStoredInkDecoder::Hooks hooks;
    hooks.stroke = [](int32_t, std::vector<KBSInkPoint>& points) {
        if (points.empty()) std::abort();
    };
    hooks.button = [](int32_t command) {
        if (command != 0 && command != 1) std::abort();
    };
    KBSStoredInkDecoder decoder(buttons, 1, hooks);
    decoder.Decode(data, static_cast<uint32_t>(size));
    return 0;
}
