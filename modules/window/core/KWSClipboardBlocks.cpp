#include "KWSClipboardBlocks.h"

#include <algorithm>
#include <cstring>

#include "kdk/KDKCore.h"
#include "kpl/text.h"

using namespace kpl;

namespace {

// The block's bytes, bounded by its size.
std::vector<uint8_t> Bytes(HGLOBAL block)
{
    std::vector<uint8_t> out;
    if (block == nullptr) return out;
    const size_t size = GlobalSize(block);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
    if (p != nullptr) out.assign(p, p + size);
    GlobalUnlock(block);
    return out;
}

HGLOBAL Block(const void* bytes, size_t size, UINT flags)
{
    HGLOBAL h = GlobalAlloc(flags, size);
    if (h == nullptr) return nullptr;
    if (size != 0) std::memcpy(GlobalLock(h), bytes, size);
    GlobalUnlock(h);
    return h;
}

constexpr UINT kShared = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;
constexpr UINT kMovable = GMEM_MOVEABLE | GMEM_ZEROINIT;

} // namespace

UINT KWSRichTextFormat()
{
    static const UINT format = RegisterClipboardFormatW(u"Rich Text Format");
    return format;
}

HGLOBAL KWSCopyGlobal(HGLOBAL block)
{
    if (block == nullptr || GlobalLock(block) == nullptr) return nullptr;
    GlobalUnlock(block);
    const std::vector<uint8_t> bytes = Bytes(block);
    return Block(bytes.data(), bytes.size(), kMovable);
}

HGLOBAL KWSGlobalFromData(KOSData* data)
{
    if (data == nullptr) return nullptr;
    return Block(data->GetBuffer(), data->GetSize(), kMovable);
}

bool KWSDataFromGlobal(HGLOBAL block, KOSData** out)
{
    *out = nullptr;
    if (block == nullptr || GlobalLock(block) == nullptr) return false;
    GlobalUnlock(block);
    const std::vector<uint8_t> bytes = Bytes(block);
    if (bytes.size() > UINT32_MAX || !KDKObjectFactory.IsValid()) return false;
    return KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, out);
}

HGLOBAL KWSGlobalFromText(std::u16string_view text)
{
    std::u16string native;
    native.reserve(text.size() + 8);
    for (char16_t c : text) {
        if (c == u'\n') native += u'\r';
        native += c;
    }
    native += u'\0';
    return Block(native.data(), native.size() * sizeof(char16_t), kShared);
}

std::u16string KWSTextFromGlobal(HGLOBAL block)
{
    const std::vector<uint8_t> bytes = Bytes(block);
    std::u16string text;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        char16_t c;
        std::memcpy(&c, bytes.data() + at, 2);
        if (c == 0) break;
        if (c != u'\r') text += c;
    }
    return text;
}

HGLOBAL KWSGlobalFromNarrowText(std::u16string_view text)
{
    std::string utf8 = ToUtf8(text);
    utf8 += '\0';
    return Block(utf8.data(), utf8.size(), kShared);
}

HGLOBAL KWSGlobalFromFileList(const std::vector<std::u16string>& paths)
{
    std::u16string list;
    for (const std::u16string& p : paths) {
        list += p;
        list += u'\0';
    }
    list += u'\0';
    std::vector<uint8_t> bytes(sizeof(DROPFILES) + list.size() * sizeof(char16_t));
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = 1;
    std::memcpy(bytes.data(), &header, sizeof(header));
    std::memcpy(bytes.data() + sizeof(header), list.data(), list.size() * sizeof(char16_t));
    return Block(bytes.data(), bytes.size(), kMovable);
}

std::vector<std::u16string> KWSFileListFromGlobal(HGLOBAL block)
{
    const std::vector<uint8_t> bytes = Bytes(block);
    std::vector<std::u16string> paths;
    DROPFILES header{};
    if (bytes.size() < sizeof(header)) return paths;
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (header.pFiles < sizeof(header) || header.pFiles > bytes.size()) return paths;
    size_t at = header.pFiles;
    const size_t unit = header.fWide ? 2 : 1;
    while (at + unit <= bytes.size()) {
        std::u16string wide;
        std::string narrow;
        bool ended = false;
        while (at + unit <= bytes.size()) {
            char16_t c = 0;
            std::memcpy(&c, bytes.data() + at, unit); // little-endian: one byte fills the low half
            at += unit;
            if (c == 0) {
                ended = true;
                break;
            }
            if (header.fWide) wide += c;
            else narrow += static_cast<char>(c);
        }
        // A path cut short by the end of the block is not taken.
        if (!ended) break;
        if (!header.fWide) wide = Utf8ToUtf16Lossy(narrow);
        if (wide.empty()) break;
        paths.push_back(std::move(wide));
    }
    return paths;
}

bool KWSRtfHasControlWord(std::u16string_view rtf, const std::vector<std::u16string_view>& words)
{
    for (size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] != u'\\') continue;
        size_t end = i + 1;
        while (end < rtf.size() && ((rtf[end] >= u'a' && rtf[end] <= u'z') || (rtf[end] >= u'A' && rtf[end] <= u'Z')))
            ++end;
        const std::u16string_view word = rtf.substr(i + 1, end - i - 1);
        if (std::find(words.begin(), words.end(), word) != words.end()) return true;
        // An escaped backslash is not the start of a word.
        if (end == i + 1 && end < rtf.size() && rtf[end] == u'\\') ++i;
    }
    return false;
}

bool KWSScanRtfControlWords(HGLOBAL block, std::u16string* rtf)
{
    std::vector<uint8_t> bytes = Bytes(block);
    if (block == nullptr) return false;
    bytes.resize(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin());
    std::u16string text;
    if (!Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), text)) return false;
    static const std::vector<std::u16string_view> refused{u"pict", u"object", u"do", u"shp", u"shppict", u"trowd"};
    if (KWSRtfHasControlWord(text, refused)) return false;
    *rtf = std::move(text);
    return true;
}
