// Clipboard formats as selection targets: the conversions between the handles the clipboard
// keeps and the bytes other programs exchange. Every reader checks sizes before it reads.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "../shared_table.h"
#include "clipboard_internal.h"
#include "kpl/codecs.h"
#include "kpl/gdi.h"
#include "kpl/metafile.h"
#include "kpl/text.h"

namespace kpl::clip {
namespace {

constexpr const char* kPrivatePrefix = "application/x-kavra-format;name=";
// The largest text or list taken from another program.
constexpr size_t kMaxForeignBytes = size_t{256} << 20;

std::vector<uint8_t> BlockBytes(HGLOBAL h)
{
    const size_t size = GlobalSize(h);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    std::vector<uint8_t> out;
    if (p) out.assign(p, p + size);
    GlobalUnlock(h);
    return out;
}

HGLOBAL BlockOf(const void* bytes, size_t size)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!h) return nullptr;
    if (size) std::memcpy(GlobalLock(h), bytes, size);
    GlobalUnlock(h);
    return h;
}

// The UTF-16 text of a block, up to its first terminator or its end.
std::u16string TextOfBlock(HGLOBAL h)
{
    const std::vector<uint8_t> bytes = BlockBytes(h);
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    text.resize(std::find(text.begin(), text.end(), u'\0') - text.begin());
    return text;
}

std::string PercentEncode(std::string_view path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path of a file URI; false for other URIs, remote hosts and malformed escapes.
bool PathOfUri(std::string_view uri, std::string& path)
{
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme) return false;
    uri.remove_prefix(scheme.size());
    const size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return false;
    uri.remove_prefix(slash);
    path.clear();
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        if (i + 2 >= uri.size()) return false;
        const int hi = HexValue(uri[i + 1]), lo = HexValue(uri[i + 2]);
        if (hi < 0 || lo < 0) return false;
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // A name holding a terminator would be cut short inside the list.
    return !path.empty() && path.find('\0') == std::string::npos;
}

std::vector<std::u16string> FilesOfDrop(HGLOBAL h)
{
    const std::vector<uint8_t> bytes = BlockBytes(h);
    std::vector<std::u16string> files;
    if (bytes.size() < sizeof(DROPFILES)) return files;
    DROPFILES header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (header.pFiles < sizeof(DROPFILES) || header.pFiles > bytes.size()) return files;
    size_t at = header.pFiles;
    if (header.fWide) {
        for (;;) {
            std::u16string name;
            while (at + 2 <= bytes.size()) {
                char16_t c;
                std::memcpy(&c, bytes.data() + at, 2);
                at += 2;
                if (c == 0) break;
                name += c;
            }
            if (name.empty()) break;
            files.push_back(std::move(name));
            if (at + 2 > bytes.size()) break;
        }
    } else {
        for (;;) {
            std::string name;
            while (at < bytes.size() && bytes[at] != 0) name += static_cast<char>(bytes[at++]);
            ++at;
            if (name.empty()) break;
            files.push_back(Utf8ToUtf16Lossy(name));
            if (at >= bytes.size()) break;
        }
    }
    return files;
}

HGLOBAL DropOfFiles(const std::vector<std::u16string>& files)
{
    std::u16string list;
    for (const std::u16string& f : files) {
        list += f;
        list += u'\0';
    }
    list += u'\0';
    std::vector<uint8_t> bytes(sizeof(DROPFILES) + list.size() * 2);
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = 1;
    std::memcpy(bytes.data(), &header, sizeof(header));
    std::memcpy(bytes.data() + sizeof(header), list.data(), list.size() * 2);
    return BlockOf(bytes.data(), bytes.size());
}

std::optional<std::vector<uint8_t>> PngOfBitmap(HBITMAP bitmap)
{
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof(info), &info) || !info.bmBits || info.bmBitsPixel != 32 || info.bmWidth <= 0)
        return std::nullopt;
    const uint32_t w = static_cast<uint32_t>(info.bmWidth);
    const uint32_t h = static_cast<uint32_t>(std::abs(info.bmHeight));
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    const auto* base = static_cast<const uint8_t*>(info.bmBits);
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(pixels.data() + static_cast<size_t>(y) * w,
                    base + static_cast<size_t>(y) * static_cast<size_t>(info.bmWidthBytes), w * 4u);
    std::vector<uint8_t> png;
    if (!codecs::EncodeImage(codecs::ImageFormat::Png, pixels.data(), w, h, png)) return std::nullopt;
    return png;
}

HBITMAP BitmapOfPng(const std::vector<uint8_t>& bytes)
{
    codecs::DecodedImage image;
    if (!codecs::DecodeImage(codecs::ImageFormat::Png, bytes.data(), bytes.size(), image)) return nullptr;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = static_cast<LONG>(image.width);
    bi.bmiHeader.biHeight = -static_cast<LONG>(image.height);
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, 0, &bits, nullptr, 0);
    if (!bitmap || !bits) return nullptr;
    BITMAP info{};
    GetObjectW(bitmap, sizeof(info), &info);
    for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * static_cast<size_t>(info.bmWidthBytes),
                    image.pixels.data() + static_cast<size_t>(y) * image.width, image.width * 4u);
    return bitmap;
}

} // namespace

std::vector<std::string> TargetsOf(UINT format)
{
    switch (format) {
    case CF_UNICODETEXT: return {"UTF8_STRING", "text/plain;charset=utf-8"};
    case CF_BITMAP: return {"image/png"};
    case CF_ENHMETAFILE: return {"image/emf"};
    case CF_HDROP: return {"text/uri-list"};
    default: break;
    }
    if (format == RtfFormat()) return {"text/rtf"};
    std::u16string name;
    if (format >= 0xC000 && format <= 0xFFFF &&
        ui::TableName(ui::StringTable::Messages, static_cast<ATOM>(format), name))
        return {kPrivatePrefix + ToUtf8(name)};
    return {};
}

UINT FormatOfTarget(const std::string& target)
{
    if (target == "UTF8_STRING" || target == "text/plain;charset=utf-8") return CF_UNICODETEXT;
    if (target == "image/png") return CF_BITMAP;
    if (target == "image/emf") return CF_ENHMETAFILE;
    if (target == "text/uri-list") return CF_HDROP;
    if (target == "text/rtf") return RtfFormat();
    const std::string prefix = kPrivatePrefix;
    if (target.compare(0, prefix.size(), prefix) == 0) {
        std::u16string name;
        // Only formats somebody registered: a target never adds to the shared table.
        if (!Utf8ToUtf16(std::string_view(target).substr(prefix.size()), name) || name.empty()) return 0;
        return ui::TableFind(ui::StringTable::Messages, name);
    }
    return 0;
}

std::optional<std::vector<uint8_t>> Encode(UINT format, void* data, const std::string& target)
{
    if (format == CF_UNICODETEXT) {
        std::u16string text = TextOfBlock(static_cast<HGLOBAL>(data));
        std::u16string lf;
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) lf += text[i];
        const std::string utf8 = ToUtf8(lf);
        return std::vector<uint8_t>(utf8.begin(), utf8.end());
    }
    if (format == CF_HDROP) {
        std::string lines;
        for (const std::u16string& f : FilesOfDrop(static_cast<HGLOBAL>(data)))
            lines += "file://" + PercentEncode(ToUtf8(f)) + "\r\n";
        return std::vector<uint8_t>(lines.begin(), lines.end());
    }
    if (format == CF_BITMAP) return PngOfBitmap(static_cast<HBITMAP>(data));
    if (format == CF_ENHMETAFILE) {
        auto* emf = static_cast<HENHMETAFILE>(data);
        std::vector<uint8_t> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
        if (bytes.empty() || GetEnhMetaFileBits(emf, static_cast<UINT>(bytes.size()), bytes.data()) == 0)
            return std::nullopt;
        return bytes;
    }
    std::vector<uint8_t> bytes = BlockBytes(static_cast<HGLOBAL>(data));
    // RTF is text: it ends at its terminator.
    if (target == "text/rtf") bytes.resize(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin());
    return bytes;
}

void* Decode(UINT format, const std::string& target, const std::vector<uint8_t>& bytes)
{
    if (bytes.size() > kMaxForeignBytes) return nullptr;
    if (format == CF_UNICODETEXT) {
        const std::u16string text = Utf8ToUtf16Lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                                        bytes.size()));
        std::u16string crlf;
        for (size_t i = 0; i < text.size() && text[i] != u'\0'; ++i) {
            if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) crlf += u'\r';
            crlf += text[i];
        }
        crlf += u'\0';
        return BlockOf(crlf.data(), crlf.size() * 2);
    }
    if (format == CF_HDROP) {
        std::vector<std::u16string> files;
        const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            if (end == std::string_view::npos) end = all.size();
            std::string_view line = all.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty() || line.front() == '#') continue;
            std::string path;
            std::u16string wide;
            if (PathOfUri(line, path) && Utf8ToUtf16(path, wide)) files.push_back(std::move(wide));
        }
        if (files.empty()) return nullptr;
        return DropOfFiles(files);
    }
    if (format == CF_BITMAP) return BitmapOfPng(bytes);
    if (format == CF_ENHMETAFILE) {
        if (bytes.size() > 0xFFFFFFFFu) return nullptr;
        return SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    }
    if (target == "text/rtf") {
        std::vector<uint8_t> text(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
        text.push_back(0);
        return BlockOf(text.data(), text.size());
    }
    return BlockOf(bytes.data(), bytes.size());
}

void FreeData(UINT format, void* data)
{
    if (format == CF_BITMAP) DeleteObject(static_cast<HBITMAP>(data));
    else if (format == CF_ENHMETAFILE) DeleteEnhMetaFile(static_cast<HENHMETAFILE>(data));
    else GlobalFree(static_cast<HGLOBAL>(data));
}

} // namespace kpl::clip
