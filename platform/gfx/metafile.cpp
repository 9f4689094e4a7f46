#include "kpl/metafile.h"

#include <cassert>
#include <cstring>
#include <vector>

namespace kpl {

struct EnhMetaFile {
    std::vector<BYTE> bytes;
};

namespace {

constexpr size_t kHeaderSize = 88;
constexpr BYTE kWmfTag[4] = {'K', 'W', 'M', 'F'};

uint32_t Read32(const BYTE* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint16_t Read16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(std::vector<BYTE>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<BYTE>(x >> (8 * i)));
}
void Set32(std::vector<BYTE>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<BYTE>(x >> (8 * i));
}

// Walks the records; false when one is malformed or the last is not EMR_EOF.
template <class Visit>
bool WalkRecords(const BYTE* data, size_t size, Visit visit)
{
    size_t at = 0;
    DWORD last = 0;
    while (at < size) {
        if (size - at < 8) return false;
        const uint32_t type = Read32(data + at), length = Read32(data + at + 4);
        if (length < 8 || length % 4 != 0 || length > size - at) return false;
        if (!visit(type, data + at + 8, static_cast<UINT>(length - 8))) return true;
        last = type;
        at += length;
    }
    return last == EMR_EOF;
}

bool WellFormed(const BYTE* data, size_t size)
{
    if (data == nullptr || size < kHeaderSize + 20) return false;
    if (Read32(data) != EMR_HEADER || Read32(data + 40) != ENHMETA_SIGNATURE || Read32(data + 48) != size) return false;
    const uint32_t headerSize = Read32(data + 4);
    if (headerSize < kHeaderSize) return false;
    return WalkRecords(data, size, [](DWORD, const BYTE*, UINT) { return true; });
}

bool WellFormedWmf(const BYTE* data, size_t size)
{
    if (data == nullptr || size < 18 || size % 2 != 0) return false;
    const uint16_t type = Read16(data), headerWords = Read16(data + 2);
    if ((type != 1 && type != 2) || headerWords != 9) return false;
    size_t at = 18;
    while (at < size) {
        if (size - at < 6) return false;
        const uint64_t words = Read32(data + at);
        if (words < 3 || words * 2 > size - at) return false;
        const uint16_t function = Read16(data + at + 4);
        at += static_cast<size_t>(words) * 2;
        if (function == 0) return true; // META_EOF
    }
    return false;
}

HENHMETAFILE Make(std::vector<BYTE> bytes)
{
    auto* m = new EnhMetaFile;
    m->bytes = std::move(bytes);
    return m;
}

// A minimal EMF: header with the frame, optional comment payload, EOF.
std::vector<BYTE> BuildEmf(const RECT& frame, const std::vector<BYTE>& comment)
{
    std::vector<BYTE> out;
    Put32(out, EMR_HEADER);
    Put32(out, kHeaderSize);
    // Bounds in pixels at 96 DPI, inclusive as EMF bounds are.
    const auto px = [](LONG himetric) { return static_cast<LONG>((static_cast<int64_t>(himetric) * 96 + 1270) / 2540); };
    for (LONG v : {px(frame.left), px(frame.top), px(frame.right) - 1, px(frame.bottom) - 1}) Put32(out, static_cast<uint32_t>(v));
    for (LONG v : {frame.left, frame.top, frame.right, frame.bottom}) Put32(out, static_cast<uint32_t>(v));
    Put32(out, ENHMETA_SIGNATURE);
    Put32(out, 0x10000);
    Put32(out, 0); // file size, set below
    Put32(out, comment.empty() ? 2 : 3);
    Put32(out, 1); // handles (u16) and reserved (u16)
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 1920);
    Put32(out, 1080);
    Put32(out, 508);
    Put32(out, 286);
    if (!comment.empty()) {
        const size_t padded = (comment.size() + 3) & ~size_t{3};
        Put32(out, EMR_GDICOMMENT);
        Put32(out, static_cast<uint32_t>(12 + padded));
        Put32(out, static_cast<uint32_t>(comment.size()));
        out.insert(out.end(), comment.begin(), comment.end());
        out.resize(out.size() + (padded - comment.size()), 0);
    }
    Put32(out, EMR_EOF);
    Put32(out, 20);
    Put32(out, 0);
    Put32(out, 16);
    Put32(out, 20);
    Set32(out, 48, static_cast<uint32_t>(out.size()));
    return out;
}

} // namespace

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data)
{
    if (!WellFormed(data, size)) return nullptr;
    return Make(std::vector<BYTE>(data, data + size));
}

UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* out)
{
    if (metafile == nullptr) return 0;
    const auto total = static_cast<UINT>(metafile->bytes.size());
    if (out == nullptr) return total;
    if (size < total) return 0;
    std::memcpy(out, metafile->bytes.data(), total);
    return total;
}

UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* out)
{
    if (metafile == nullptr) return 0;
    if (out == nullptr) return sizeof(ENHMETAHEADER);
    if (size < sizeof(ENHMETAHEADER)) return 0;
    const BYTE* p = metafile->bytes.data();
    ENHMETAHEADER h{};
    h.iType = Read32(p);
    h.nSize = Read32(p + 4);
    LONG* rects[8] = {&h.rclBounds.left, &h.rclBounds.top, &h.rclBounds.right, &h.rclBounds.bottom,
                      &h.rclFrame.left,  &h.rclFrame.top,  &h.rclFrame.right,  &h.rclFrame.bottom};
    for (int i = 0; i < 8; ++i) *rects[i] = static_cast<LONG>(Read32(p + 8 + 4 * i));
    h.dSignature = Read32(p + 40);
    h.nVersion = Read32(p + 44);
    h.nBytes = Read32(p + 48);
    h.nRecords = Read32(p + 52);
    h.nHandles = Read16(p + 56);
    h.sReserved = Read16(p + 58);
    h.nDescription = Read32(p + 60);
    h.offDescription = Read32(p + 64);
    h.nPalEntries = Read32(p + 68);
    h.szlDevice = {static_cast<LONG>(Read32(p + 72)), static_cast<LONG>(Read32(p + 76))};
    h.szlMillimeters = {static_cast<LONG>(Read32(p + 80)), static_cast<LONG>(Read32(p + 84))};
    *out = h;
    return sizeof(ENHMETAHEADER);
}

HENHMETAFILE CopyEnhMetaFile(HENHMETAFILE metafile, const char16_t* file)
{
    assert(file == nullptr && "CopyEnhMetaFile: copies to files are not supported");
    if (metafile == nullptr || file != nullptr) return nullptr;
    return Make(metafile->bytes);
}

bool DeleteEnhMetaFile(HENHMETAFILE metafile)
{
    if (metafile == nullptr) return false;
    delete metafile;
    return true;
}

bool EnumEnhMetaFileRecords(HENHMETAFILE metafile, EnhMetaRecordProc visit, void* context)
{
    if (metafile == nullptr || visit == nullptr) return false;
    WalkRecords(metafile->bytes.data(), metafile->bytes.size(),
                [&](DWORD type, const BYTE* data, UINT size) { return visit(context, type, data, size); });
    return true;
}

HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, HDC, const METAFILEPICT* picture)
{
    if (!WellFormedWmf(data, size)) return nullptr;
    RECT frame{};
    LONG mm = picture != nullptr ? picture->mm : MM_ANISOTROPIC;
    if (picture != nullptr)
        frame = {0, 0, picture->xExt < 0 ? -picture->xExt : picture->xExt, picture->yExt < 0 ? -picture->yExt : picture->yExt};
    std::vector<BYTE> comment(kWmfTag, kWmfTag + 4);
    Put32(comment, static_cast<uint32_t>(mm));
    comment.insert(comment.end(), data, data + size);
    return Make(BuildEmf(frame, comment));
}

UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* out, int, HDC)
{
    if (metafile == nullptr) return 0;
    std::vector<BYTE> wmf;
    bool drawing = false;
    WalkRecords(metafile->bytes.data(), metafile->bytes.size(), [&](DWORD type, const BYTE* data, UINT length) {
        if (type == EMR_GDICOMMENT && length >= 12 && std::memcmp(data + 4, kWmfTag, 4) == 0 && wmf.empty()) {
            const uint32_t count = Read32(data);
            if (count >= 8 && count <= length - 4) wmf.assign(data + 12, data + 4 + count);
        } else if (type != EMR_HEADER && type != EMR_EOF && type != EMR_GDICOMMENT) {
            drawing = true;
        }
        return true;
    });
    if (wmf.empty()) {
        if (drawing) return 0;
        // An empty memory metafile: header and META_EOF.
        const BYTE empty[] = {1, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
        wmf.assign(empty, empty + sizeof empty);
    }
    const auto total = static_cast<UINT>(wmf.size());
    if (out == nullptr) return total;
    if (size < total) return 0;
    std::memcpy(out, wmf.data(), total);
    return total;
}

} // namespace kpl
