#include "codec_internal.h"

namespace kpl::codecs {

bool DecodeImage(ImageFormat format, const uint8_t* data, size_t size, DecodedImage& out, std::string* error)
{
    out = DecodedImage{};
    if (data == nullptr || size == 0) return Fail(error, "empty file");
    bool ok = false;
    switch (format) {
    case ImageFormat::Png: ok = DecodePng(data, size, out, error); break;
    case ImageFormat::Jpeg: ok = DecodeJpeg(data, size, out, error); break;
    case ImageFormat::Gif: ok = DecodeGif(data, size, out, error); break;
    case ImageFormat::Tiff: ok = DecodeTiff(data, size, out, error); break;
    case ImageFormat::Bmp: ok = DecodeBmp(data, size, out, error); break;
    }
    if (!ok) out = DecodedImage{};
    return ok;
}

bool EncodeImage(ImageFormat format, const uint32_t* pixels, uint32_t width, uint32_t height,
                 std::vector<uint8_t>& out)
{
    out.clear();
    if (pixels == nullptr || !SizeAcceptable(width, height)) return false;
    switch (format) {
    case ImageFormat::Png: return EncodePng(pixels, width, height, out);
    case ImageFormat::Jpeg: return EncodeJpeg(pixels, width, height, out);
    case ImageFormat::Gif: return EncodeGif(pixels, width, height, out);
    case ImageFormat::Tiff: return EncodeTiff(pixels, width, height, out);
    case ImageFormat::Bmp: return EncodeBmp(pixels, width, height, out);
    }
    return false;
}

std::optional<ImageFormat> FindEncoder(std::u16string_view mimeType)
{
    static const std::pair<std::u16string_view, ImageFormat> kEncoders[] = {
        {u"image/bmp", ImageFormat::Bmp},   {u"image/jpeg", ImageFormat::Jpeg}, {u"image/gif", ImageFormat::Gif},
        {u"image/tiff", ImageFormat::Tiff}, {u"image/png", ImageFormat::Png},
    };
    for (const auto& [mime, format] : kEncoders)
        if (mime == mimeType) return format;
    return std::nullopt;
}

} // namespace kpl::codecs
