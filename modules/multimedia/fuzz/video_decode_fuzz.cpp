// Decodes arbitrary bytes as a video, read through a memory stream of the suite and the stream
// reader the player uses, and scales every frame: it must end without crashing, whatever the
// bytes, and never allocate for a picture larger than the decoder's bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzMemoryStream.h"
#include "KMSIOMediaSource.h"
#include "kpl/video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    KDKPtr<KOSIO> stream = FuzzMemoryStream(data, size);
    if (!stream.IsValid()) return 0;
    KMSIOMediaSource source(stream.Get());
    auto decoder = kpl::VideoDecoder::Open(source);
    if (!decoder) return 0;
    if (decoder->Width() <= 0 || decoder->Height() <= 0 || decoder->Width() > kpl::kMaxVideoSide ||
        decoder->Height() > kpl::kMaxVideoSide)
        __builtin_trap();
    std::vector<uint32_t> pixels;
    int64_t at = 0;
    for (int frames = 0; frames < 64 && decoder->Next(pixels, &at); ++frames) {
        if (pixels.size() != static_cast<size_t>(decoder->Width()) * decoder->Height()) __builtin_trap();
    }
    return 0;
}
