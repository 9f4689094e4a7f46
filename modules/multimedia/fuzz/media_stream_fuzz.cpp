// Decodes arbitrary bytes as a sound, read through a memory stream of the suite and the stream
// reader the decoder uses: it must end without crashing, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzMemoryStream.h"
#include "KMSIOMediaSource.h"
#include "kpl/media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    KDKPtr<KOSIO> stream = FuzzMemoryStream(data, size);
    if (!stream.IsValid()) return 0;
    KMSIOMediaSource source(stream.Get());
    auto decoder = kpl::AudioDecoder::Open(source, 44100, 2);
    if (!decoder) return 0;
    std::vector<int16_t> samples;
    // Bounded: a sound of a few seconds at most is decoded.
    for (int frames = 0; frames < 2000 && decoder->Decode(samples); ++frames)
        if (samples.size() > (1u << 22)) samples.clear();
    return 0;
}
