#include "kpl/metafile.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "gdi_internal.h"
#include "metafile_internal.h"

namespace kpl {

struct EnhMetaFile {
    std::vector<BYTE> bytes;
};

struct EnhMetaRecording {
    std::vector<BYTE> records;
    bool hasFrame = false;
    RECT frame{};
    bool hasBounds = false;
    RECT bounds{}; // inclusive
    UINT handles = 1;
    SIZE devicePixels{1024, 768}, deviceMillimetres{320, 240};
};

void DestroyRecording(EnhMetaRecording* recording) { delete recording; }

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

// Pixels at 96 DPI of a length in 0.01 mm.
LONG Pixels(LONG himetric) { return static_cast<LONG>((static_cast<int64_t>(himetric) * 96 + 1270) / 2540); }

// An EMF: header with the frame, optional comment payload, the drawing records, EOF.
std::vector<BYTE> BuildEmf(const RECT& frame, const std::vector<BYTE>& comment, const std::vector<BYTE>& records = {},
                           WORD handles = 1, const RECT* bounds = nullptr, SIZE pixels = {1920, 1080},
                           SIZE millimetres = {508, 286})
{
    std::vector<BYTE> out;
    Put32(out, EMR_HEADER);
    Put32(out, kHeaderSize);
    // Bounds in pixels at 96 DPI, inclusive as EMF bounds are.
    const RECT pixelBounds = bounds != nullptr ? *bounds
                                               : RECT{Pixels(frame.left), Pixels(frame.top), Pixels(frame.right) - 1,
                                                      Pixels(frame.bottom) - 1};
    for (LONG v : {pixelBounds.left, pixelBounds.top, pixelBounds.right, pixelBounds.bottom})
        Put32(out, static_cast<uint32_t>(v));
    for (LONG v : {frame.left, frame.top, frame.right, frame.bottom}) Put32(out, static_cast<uint32_t>(v));
    Put32(out, ENHMETA_SIGNATURE);
    Put32(out, 0x10000);
    Put32(out, 0); // file size, set below
    Put32(out, 0); // record count, set below
    Put32(out, handles); // handles (u16) and reserved (u16)
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(pixels.cx));
    Put32(out, static_cast<uint32_t>(pixels.cy));
    Put32(out, static_cast<uint32_t>(millimetres.cx));
    Put32(out, static_cast<uint32_t>(millimetres.cy));
    if (!comment.empty()) {
        const size_t padded = (comment.size() + 3) & ~size_t{3};
        Put32(out, EMR_GDICOMMENT);
        Put32(out, static_cast<uint32_t>(12 + padded));
        Put32(out, static_cast<uint32_t>(comment.size()));
        out.insert(out.end(), comment.begin(), comment.end());
        out.resize(out.size() + (padded - comment.size()), 0);
    }
    out.insert(out.end(), records.begin(), records.end());
    Put32(out, EMR_EOF);
    Put32(out, 20);
    Put32(out, 0);
    Put32(out, 16);
    Put32(out, 20);
    Set32(out, 48, static_cast<uint32_t>(out.size()));
    uint32_t count = 0;
    WalkRecords(out.data(), out.size(), [&](DWORD, const BYTE*, UINT) { return ++count, true; });
    Set32(out, 52, count);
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
    WORD handles = 1;
    const auto records = detail::WmfToEmfRecords(data, size, Pixels(frame.right), Pixels(frame.bottom), handles);
    return Make(BuildEmf(frame, comment, records, handles));
}

UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* out, int, HDC)
{
    if (metafile == nullptr) return 0;
    std::vector<BYTE> wmf;
    WalkRecords(metafile->bytes.data(), metafile->bytes.size(), [&](DWORD type, const BYTE* data, UINT length) {
        if (type == EMR_GDICOMMENT && length >= 12 && std::memcmp(data + 4, kWmfTag, 4) == 0 && wmf.empty()) {
            const uint32_t count = Read32(data);
            if (count >= 8 && count <= length - 4) wmf.assign(data + 12, data + 4 + count);
        }
        return true;
    });
    // Any other EMF has its records translated.
    if (wmf.empty() && !detail::EmfToWmf(metafile->bytes.data(), metafile->bytes.size(), wmf)) return 0;
    const auto total = static_cast<UINT>(wmf.size());
    if (out == nullptr) return total;
    if (size < total) return 0;
    std::memcpy(out, wmf.data(), total);
    return total;
}

HDC CreateEnhMetaFileW(HDC ref, const char16_t* file, const RECT* frame, const char16_t*)
{
    assert(file == nullptr && "CreateEnhMetaFileW: metafiles on disk are not supported");
    if (file != nullptr) return nullptr;
    auto* dc = new DeviceContext;
    dc->type = OBJ_ENHMETADC;
    dc->recording = new EnhMetaRecording;
    if (frame != nullptr) {
        dc->recording->hasFrame = true;
        dc->recording->frame = *frame;
    }
    const int w = GetDeviceCaps(ref, HORZRES), h = GetDeviceCaps(ref, VERTRES);
    if (w > 0 && h > 0) {
        dc->recording->devicePixels = {w, h};
        dc->recording->deviceMillimetres = {GetDeviceCaps(ref, HORZSIZE), GetDeviceCaps(ref, VERTSIZE)};
    }
    return dc;
}

bool RecordEnhMetaRecords(HDC dc, const BYTE* records, UINT size, UINT handles, const RECT* bounds)
{
    if (dc == nullptr || dc->recording == nullptr || (size != 0 && records == nullptr)) return false;
    // Every record whole, none the header or the end.
    bool wellFormed = true;
    size_t at = 0;
    while (at < size) {
        const uint32_t type = size - at >= 8 ? Read32(records + at) : 0, length = size - at >= 8 ? Read32(records + at + 4) : 0;
        if (length < 8 || length % 4 != 0 || length > size - at || type == EMR_HEADER || type == EMR_EOF) {
            wellFormed = false;
            break;
        }
        at += length;
    }
    if (!wellFormed) return false;
    EnhMetaRecording& r = *dc->recording;
    r.records.insert(r.records.end(), records, records + size);
    r.handles = std::max(r.handles, handles);
    if (bounds != nullptr && bounds->left <= bounds->right && bounds->top <= bounds->bottom) {
        if (!r.hasBounds) {
            r.bounds = *bounds;
        } else {
            r.bounds = {std::min(r.bounds.left, bounds->left), std::min(r.bounds.top, bounds->top),
                        std::max(r.bounds.right, bounds->right), std::max(r.bounds.bottom, bounds->bottom)};
        }
        r.hasBounds = true;
    }
    return true;
}

HENHMETAFILE CloseEnhMetaFile(HDC dc)
{
    if (dc == nullptr || dc->recording == nullptr) return nullptr;
    const EnhMetaRecording& r = *dc->recording;
    RECT bounds = r.hasBounds ? r.bounds : RECT{0, 0, -1, -1};
    RECT frame = r.frame;
    if (!r.hasFrame) {
        // The frame of the drawing, at 96 DPI.
        const auto himetric = [](LONG px) { return static_cast<LONG>((static_cast<int64_t>(px) * 2540 + 48) / 96); };
        frame = r.hasBounds ? RECT{himetric(bounds.left), himetric(bounds.top), himetric(bounds.right + 1),
                                   himetric(bounds.bottom + 1)}
                            : RECT{};
    } else if (!r.hasBounds) {
        bounds = {Pixels(frame.left), Pixels(frame.top), Pixels(frame.right) - 1, Pixels(frame.bottom) - 1};
    }
    HENHMETAFILE made = Make(BuildEmf(frame, {}, r.records, static_cast<WORD>(std::min<UINT>(r.handles, 0xFFFF)),
                                      &bounds, r.devicePixels, r.deviceMillimetres));
    DeleteDC(dc);
    return made;
}

} // namespace kpl
