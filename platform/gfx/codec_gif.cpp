// GIF through giflib: the first image of the file on its logical screen, the transparent index
// (graphics control extension) as alpha 0; written as one 256-colour image.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "codec_internal.h"

namespace kpl::codecs {

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int ReadGif(GifFileType* gif, GifByteType* out, int length)
{
    auto* src = static_cast<Source*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), src->size - src->position);
    std::memcpy(out, src->data + src->position, n);
    src->position += n;
    return static_cast<int>(n);
}

int WriteGif(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct GifCloser {
    GifFileType* gif;
    ~GifCloser()
    {
        int ignored;
        if (gif != nullptr) DGifCloseFile(gif, &ignored);
    }
};

} // namespace

bool DecodeGif(const uint8_t* data, size_t size, DecodedImage& out, std::string* error)
{
    Source source{data, size, 0};
    int status = 0;
    GifFileType* gif = DGifOpen(&source, ReadGif, &status);
    if (gif == nullptr) return Fail(error, "not a GIF file");
    GifCloser closer{gif};
    if (!SizeAcceptable(static_cast<uint64_t>(std::max(gif->SWidth, 0)), static_cast<uint64_t>(std::max(gif->SHeight, 0))))
        return Fail(error, "bad or too large size");
    int transparent = -1;
    GifRecordType record;
    do {
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return Fail(error, "corrupt GIF data");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return Fail(error, "corrupt extension");
            if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            while (ext != nullptr)
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return Fail(error, "corrupt extension");
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return Fail(error, "corrupt image descriptor");
            const GifImageDesc& d = gif->Image;
            const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
            if (map == nullptr) return Fail(error, "no colour map");
            if (d.Width <= 0 || d.Height <= 0 || !SizeAcceptable(static_cast<uint64_t>(d.Width), static_cast<uint64_t>(d.Height)))
                return Fail(error, "bad image size");
            std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
            out.width = static_cast<uint32_t>(gif->SWidth);
            out.height = static_cast<uint32_t>(gif->SHeight);
            out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
            auto putRow = [&](int row) {
                const int y = d.Top + row;
                if (y < 0 || y >= gif->SHeight) return;
                for (int i = 0; i < d.Width; ++i) {
                    const int x = d.Left + i;
                    if (x < 0 || x >= gif->SWidth) continue;
                    const int index = line[static_cast<size_t>(i)];
                    if (index == transparent || index >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[index];
                    out.pixels[static_cast<size_t>(y) * out.width + static_cast<size_t>(x)] =
                        0xFF000000u | uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
                }
            };
            if (d.Interlace) {
                static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int row = kStart[pass]; row < d.Height; row += kStep[pass]) {
                        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return Fail(error, "truncated image");
                        putRow(row);
                    }
            } else {
                for (int row = 0; row < d.Height; ++row) {
                    if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return Fail(error, "truncated image");
                    putRow(row);
                }
            }
            return true;
        }
    } while (record != TERMINATE_RECORD_TYPE);
    return Fail(error, "no image");
}

bool EncodeGif(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out)
{
    if (width > 0xFFFF || height > 0xFFFF) return false;
    const size_t count = size_t{width} * height;
    std::vector<GifByteType> red(count), green(count), blue(count), indices(count);
    for (size_t i = 0; i < count; ++i) {
        red[i] = static_cast<GifByteType>(pixels[i] >> 16);
        green[i] = static_cast<GifByteType>(pixels[i] >> 8);
        blue[i] = static_cast<GifByteType>(pixels[i]);
    }
    int colours = 256;
    std::vector<GifColorType> palette(256);
    if (GifQuantizeBuffer(width, height, &colours, red.data(), green.data(), blue.data(), indices.data(),
                          palette.data()) == GIF_ERROR)
        return false;
    ColorMapObject* map = GifMakeMapObject(256, palette.data());
    if (map == nullptr) return false;
    int status = 0;
    GifFileType* gif = EGifOpen(&out, WriteGif, &status);
    bool ok = gif != nullptr;
    if (ok) {
        EGifSetGifVersion(gif, true);
        ok = EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 8, 0, map) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr) == GIF_OK;
        for (uint32_t y = 0; ok && y < height; ++y)
            ok = EGifPutLine(gif, indices.data() + size_t{y} * width, static_cast<int>(width)) == GIF_OK;
        int ignored;
        if (EGifCloseFile(gif, &ignored) != GIF_OK) ok = false;
    }
    GifFreeMapObject(map);
    if (!ok) out.clear();
    return ok;
}

} // namespace kpl::codecs
