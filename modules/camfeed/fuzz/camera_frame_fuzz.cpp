// Feeds a picture size and arbitrary bytes to the camera's frame sink: a connected sink must read
// only inside the bytes it is given, whatever their length, and hand out pictures of its size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KDCFrameSink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const int width = (data[0] | data[1] << 8) % 2049;
    const int height = (data[2] | data[3] << 8) % 2049;
    KDCFrameSink sink(nullptr);
    if (sink.Connect({KDC_FOURCC_YUY2, width, height}, -1) != KDCConnectResult::Ok) return 0;
    sink.Run();
    // The bytes in a buffer of their own length, so that a read past them is caught.
    const std::vector<uint8_t> picture(data + 4, data + size);
    sink.Receive(picture.data(), picture.size());
    std::vector<uint32_t> pixels;
    int w = 0, h = 0, stride = 0;
    if (sink.CopyPicture(&pixels, &w, &h, &stride) &&
        (w != width || h != height || stride < w || pixels.size() != static_cast<size_t>(stride) * h))
        __builtin_trap();
    return 0;
}
