// Windows metafile records to enhanced metafile records and back.
//
// WMF record: u32 size in 16-bit words (>= 3), u16 function, parameters as 16-bit words. Most
// coordinates come in reverse order (y before x, bottom-right before top-left). Objects made by
// a record take the lowest free slot of the object table; SELECTOBJECT and DELETEOBJECT name
// slots. In EMF records the slot n is the handle n + 1 (handle 0 is the metafile itself).
//
// Records translated, each way: window and viewport origins and extents (and their offset and
// scale forms), colours, background, fill, stretch and raster modes, text alignment, MOVETO,
// LINETO, RECTANGLE, ELLIPSE, ROUNDRECT, POLYGON, POLYLINE, POLYPOLYGON, SAVEDC, RESTOREDC,
// clip rectangles, pens, solid and hatched brushes, fonts, SELECTOBJECT, DELETEOBJECT, text
// (TEXTOUT, EXTTEXTOUT; WMF text is 8-bit, read as Latin-1 and written with '?' for anything
// beyond it) and device-independent bitmaps (STRETCHDIB, DIBSTRETCHBLT, DIBBITBLT, PATBLT).
// Other WMF records are skipped (their objects still take their slots). Going to WMF, the EMF's
// mapping and world transform are applied to the coordinates (WMF has no world transform), so
// the WMF draws in the EMF's device pixels; beziers become polylines, turned rectangles and
// ellipses polygons; paths, clip paths, comments and alpha have no WMF form and are left out.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "metafile_internal.h"

namespace kpl::detail {

namespace {

uint32_t Get32(const BYTE* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint16_t Get16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void Add32(std::vector<BYTE>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<BYTE>(x >> (8 * i)));
}
void Add16(std::vector<BYTE>& v, uint16_t x)
{
    v.push_back(static_cast<BYTE>(x));
    v.push_back(static_cast<BYTE>(x >> 8));
}
void Patch32(std::vector<BYTE>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<BYTE>(x >> (8 * i));
}

// Bounds-checked reads of a record's parameters; a read past the end gives 0 and clears ok.
struct Params {
    const BYTE* data;
    size_t size;
    bool ok = true;
    bool Has(size_t at, size_t n) const { return at <= size && n <= size - at; }
    int16_t S(size_t word)
    {
        if (!Has(word * 2, 2)) return ok = false, 0;
        return static_cast<int16_t>(Get16(data + word * 2));
    }
    uint16_t U(size_t word) { return static_cast<uint16_t>(S(word)); }
    uint32_t U32At(size_t byte)
    {
        if (!Has(byte, 4)) return ok = false, 0;
        return Get32(data + byte);
    }
    int32_t I32At(size_t byte) { return static_cast<int32_t>(U32At(byte)); }
};

// Caps on what one record may make: a metafile cannot name more objects than a u16 counts.
constexpr size_t kMaxSlots = 0xFFFF;
constexpr size_t kMaxPoints = 1u << 22;

// ---------------------------------------------------------------------------------------------
// WMF to EMF

class EmfOut {
public:
    std::vector<BYTE> bytes;

    void Record(uint32_t type, std::initializer_list<uint32_t> words)
    {
        Add32(bytes, type);
        Add32(bytes, static_cast<uint32_t>(8 + 4 * words.size()));
        for (uint32_t w : words) Add32(bytes, w);
    }
    // A record whose payload the caller appends; Close pads it and sets its size.
    size_t Open(uint32_t type)
    {
        const size_t at = bytes.size();
        Add32(bytes, type);
        Add32(bytes, 0);
        return at;
    }
    void Close(size_t at)
    {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
        Patch32(bytes, at + 4, static_cast<uint32_t>(bytes.size() - at));
    }
};

uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// Lowest-free-slot object table of a WMF.
struct SlotTable {
    std::vector<bool> used;
    size_t highest = 0;
    // The slot a new object takes; SIZE_MAX when the table is full.
    size_t Take()
    {
        auto free = std::find(used.begin(), used.end(), false);
        size_t slot = static_cast<size_t>(free - used.begin());
        if (free == used.end()) {
            if (used.size() >= kMaxSlots) return SIZE_MAX;
            used.push_back(false);
        }
        used[slot] = true;
        highest = std::max(highest, slot + 1);
        return slot;
    }
    void Free(size_t slot)
    {
        if (slot < used.size()) used[slot] = false;
    }
};

void PolyBounds(std::vector<BYTE>& out, const std::vector<std::array<int16_t, 2>>& points)
{
    int32_t l = 0, t = 0, r = -1, b = -1;
    for (size_t i = 0; i < points.size(); ++i) {
        const int32_t x = points[i][0], y = points[i][1];
        if (i == 0) l = r = x, t = b = y;
        l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
    }
    for (int32_t v : {l, t, r, b}) Add32(out, U(v));
}

// The bytes of a packed DIB split into its header with colour table and its bits.
bool SplitDib(const BYTE* dib, size_t size, uint32_t& cbBmi, uint32_t& cbBits)
{
    if (size < 40) return false;
    const uint32_t headerSize = Get32(dib);
    if (headerSize < 40 || headerSize > size) return false;
    const uint32_t bits = Get16(dib + 14), compression = Get32(dib + 16);
    uint64_t colours = Get32(dib + 32);
    if (colours == 0 && bits <= 8) colours = uint64_t{1} << bits;
    uint64_t table = colours * 4;
    if (compression == 3 && headerSize == 40) table += 12; // BI_BITFIELDS masks
    if (headerSize + table > size) return false;
    cbBmi = static_cast<uint32_t>(headerSize + table);
    cbBits = static_cast<uint32_t>(size - cbBmi);
    return true;
}

// EMR_STRETCHDIBITS of a packed DIB.
void StretchDib(EmfOut& out, int32_t xDest, int32_t yDest, int32_t cxDest, int32_t cyDest, int32_t xSrc, int32_t ySrc,
                int32_t cxSrc, int32_t cySrc, uint32_t usage, uint32_t rop, const BYTE* dib, size_t dibSize)
{
    uint32_t cbBmi = 0, cbBits = 0;
    if (!SplitDib(dib, dibSize, cbBmi, cbBits)) return;
    const size_t at = out.Open(81);
    for (int32_t v : {xDest, yDest, xDest + cxDest - 1, yDest + cyDest - 1}) Add32(out.bytes, U(v));
    const uint32_t offBmi = 80, offBits = offBmi + ((cbBmi + 3) & ~3u);
    for (uint32_t v : {U(xDest), U(yDest), U(xSrc), U(ySrc), U(cxSrc), U(cySrc), offBmi, cbBmi, offBits, cbBits, usage,
                       rop, U(cxDest), U(cyDest)})
        Add32(out.bytes, v);
    out.bytes.insert(out.bytes.end(), dib, dib + cbBmi);
    while ((out.bytes.size() - at) < offBits) out.bytes.push_back(0);
    out.bytes.insert(out.bytes.end(), dib + cbBmi, dib + cbBmi + cbBits);
    out.Close(at);
}

// EMR_BITBLT without a bitmap: a pattern or constant fill of the rectangle.
void PatBlt(EmfOut& out, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop)
{
    const size_t at = out.Open(76);
    for (int32_t v : {x, y, x + w - 1, y + h - 1, x, y, w, h}) Add32(out.bytes, U(v));
    Add32(out.bytes, rop);
    for (int i = 0; i < 2 + 6 + 1 + 1 + 4; ++i) Add32(out.bytes, i == 2 || i == 5 ? 0x3F800000u : 0); // xSrc, ySrc, identity XFORM, colour, usage, offsets
    out.Close(at);
}

void Text(EmfOut& out, int32_t x, int32_t y, uint32_t options, const std::array<int32_t, 4>* rect, const BYTE* chars,
          size_t count, const std::vector<int32_t>& dx)
{
    const size_t at = out.Open(84);
    for (int32_t v : {0, 0, -1, -1}) Add32(out.bytes, U(v)); // bounds not computed
    Add32(out.bytes, 1);                                      // GM_COMPATIBLE
    Add32(out.bytes, 0);
    Add32(out.bytes, 0);
    const uint32_t offString = 76, offDx = dx.empty() ? 0 : offString + ((static_cast<uint32_t>(count) * 2 + 3) & ~3u);
    for (uint32_t v : {U(x), U(y), static_cast<uint32_t>(count), offString, options & 0xFFEFu}) Add32(out.bytes, v);
    const std::array<int32_t, 4> none{0, 0, -1, -1};
    for (int32_t v : rect != nullptr ? *rect : none) Add32(out.bytes, U(v));
    Add32(out.bytes, offDx);
    for (size_t i = 0; i < count; ++i) Add16(out.bytes, chars[i]); // Latin-1
    if (!dx.empty()) {
        while (out.bytes.size() - at < offDx) out.bytes.push_back(0);
        for (int32_t d : dx) Add32(out.bytes, U(d));
    }
    out.Close(at);
}

} // namespace

std::vector<BYTE> WmfToEmfRecords(const BYTE* wmf, size_t size, LONG width, LONG height, WORD& handles)
{
    EmfOut out;
    SlotTable slots;
    // Logical units are device pixels until the metafile sets its own window.
    out.Record(17, {8});                                 // EMR_SETMAPMODE MM_ANISOTROPIC
    out.Record(9, {U(width), U(height)});                // EMR_SETWINDOWEXTEX
    out.Record(11, {U(width), U(height)});               // EMR_SETVIEWPORTEXTEX
    int32_t windowOrgX = 0, windowOrgY = 0, viewportOrgX = 0, viewportOrgY = 0;
    struct Origins { int32_t wx, wy, vx, vy; };
    std::vector<Origins> saved;
    size_t at = 18;
    while (at + 6 <= size) {
        const uint64_t words = Get32(wmf + at);
        const uint16_t function = Get16(wmf + at + 4);
        if (words < 3 || words * 2 > size - at || function == 0) break;
        Params p{wmf + at + 6, static_cast<size_t>(words * 2 - 6)};
        at += static_cast<size_t>(words) * 2;
        auto handle = [](size_t slot) { return static_cast<uint32_t>(slot + 1); };
        switch (function) {
        case 0x0201: if (p.Has(0, 4)) out.Record(25, {p.U32At(0)}); break;        // SETBKCOLOR
        case 0x0209: if (p.Has(0, 4)) out.Record(24, {p.U32At(0)}); break;        // SETTEXTCOLOR
        case 0x0102: case 0x0103: case 0x0104: case 0x0106: case 0x0107: case 0x012E: {
            const uint16_t v = p.U(0);
            if (!p.ok) break;
            // BKMODE 18, MAPMODE 17, ROP2 20, POLYFILLMODE 19, STRETCHBLTMODE 21, TEXTALIGN 22
            const uint32_t type = function == 0x0102 ? 18 : function == 0x0103 ? 17 : function == 0x0104 ? 20
                                : function == 0x0106 ? 19 : function == 0x0107 ? 21 : 22;
            out.Record(type, {v});
            break;
        }
        case 0x020B: case 0x020C: case 0x020D: case 0x020E: case 0x020F: case 0x0211: {
            const int32_t y = p.S(0), x = p.S(1);
            if (!p.ok) break;
            if (function == 0x020B) windowOrgX = x, windowOrgY = y;
            if (function == 0x020F) windowOrgX += x, windowOrgY += y;
            if (function == 0x020D) viewportOrgX = x, viewportOrgY = y;
            if (function == 0x0211) viewportOrgX += x, viewportOrgY += y;
            if (function == 0x020B || function == 0x020F) out.Record(10, {U(windowOrgX), U(windowOrgY)});
            else if (function == 0x020D || function == 0x0211) out.Record(12, {U(viewportOrgX), U(viewportOrgY)});
            else out.Record(function == 0x020C ? 9 : 11, {U(x), U(y)});
            break;
        }
        case 0x0410: case 0x0412: { // SCALEWINDOWEXT, SCALEVIEWPORTEXT: yDenom, yNum, xDenom, xNum
            const int32_t yd = p.S(0), yn = p.S(1), xd = p.S(2), xn = p.S(3);
            if (p.ok) out.Record(function == 0x0410 ? 32 : 31, {U(xn), U(xd), U(yn), U(yd)});
            break;
        }
        case 0x0213: case 0x0214: { // LINETO, MOVETO
            const int32_t y = p.S(0), x = p.S(1);
            if (p.ok) out.Record(function == 0x0213 ? 54 : 27, {U(x), U(y)});
            break;
        }
        case 0x0220: { // OFFSETCLIPRGN
            const int32_t y = p.S(0), x = p.S(1);
            if (p.ok) out.Record(26, {U(x), U(y)});
            break;
        }
        case 0x0415: case 0x0416: case 0x041B: case 0x0418: { // clip rectangles, RECTANGLE, ELLIPSE
            const int32_t b = p.S(0), r = p.S(1), t = p.S(2), l = p.S(3);
            if (!p.ok) break;
            const uint32_t type = function == 0x0415 ? 29 : function == 0x0416 ? 30 : function == 0x041B ? 43 : 42;
            out.Record(type, {U(l), U(t), U(r), U(b)});
            break;
        }
        case 0x061C: { // ROUNDRECT: height, width, bottom, right, top, left
            const int32_t h = p.S(0), w = p.S(1), b = p.S(2), r = p.S(3), t = p.S(4), l = p.S(5);
            if (p.ok) out.Record(44, {U(l), U(t), U(r), U(b), U(w), U(h)});
            break;
        }
        case 0x0324: case 0x0325: { // POLYGON, POLYLINE
            const uint16_t count = p.U(0);
            if (!p.ok || !p.Has(2, size_t{count} * 4)) break;
            std::vector<std::array<int16_t, 2>> points(count);
            for (size_t i = 0; i < count; ++i) points[i] = {p.S(1 + 2 * i), p.S(2 + 2 * i)};
            const size_t record = out.Open(function == 0x0324 ? 86 : 87);
            PolyBounds(out.bytes, points);
            Add32(out.bytes, count);
            for (const auto& pt : points) Add16(out.bytes, static_cast<uint16_t>(pt[0])), Add16(out.bytes, static_cast<uint16_t>(pt[1]));
            out.Close(record);
            break;
        }
        case 0x0538: { // POLYPOLYGON: count, counts, points
            const uint16_t polys = p.U(0);
            if (!p.ok || !p.Has(2, size_t{polys} * 2)) break;
            std::vector<uint32_t> counts(polys);
            size_t total = 0;
            for (size_t i = 0; i < polys; ++i) total += counts[i] = p.U(1 + i);
            const size_t first = 1 + polys;
            if (total > kMaxPoints || !p.Has(first * 2, total * 4)) break;
            std::vector<std::array<int16_t, 2>> points(total);
            for (size_t i = 0; i < total; ++i) points[i] = {p.S(first + 2 * i), p.S(first + 2 * i + 1)};
            const size_t record = out.Open(91);
            PolyBounds(out.bytes, points);
            Add32(out.bytes, polys);
            Add32(out.bytes, static_cast<uint32_t>(total));
            for (uint32_t c : counts) Add32(out.bytes, c);
            for (const auto& pt : points) Add16(out.bytes, static_cast<uint16_t>(pt[0])), Add16(out.bytes, static_cast<uint16_t>(pt[1]));
            out.Close(record);
            break;
        }
        case 0x001E: // SAVEDC
            saved.push_back({windowOrgX, windowOrgY, viewportOrgX, viewportOrgY});
            out.Record(33, {});
            break;
        case 0x0127: { // RESTOREDC
            const int32_t relative = p.S(0);
            if (!p.ok) break;
            if (relative < 0 && static_cast<size_t>(-relative) <= saved.size()) {
                const Origins o = saved[saved.size() - static_cast<size_t>(-relative)];
                saved.resize(saved.size() - static_cast<size_t>(-relative));
                windowOrgX = o.wx, windowOrgY = o.wy, viewportOrgX = o.vx, viewportOrgY = o.vy;
            }
            out.Record(34, {U(relative)});
            break;
        }
        case 0x012D: { // SELECTOBJECT
            const uint16_t slot = p.U(0);
            if (p.ok && slot < slots.used.size() && slots.used[slot]) out.Record(37, {handle(slot)});
            break;
        }
        case 0x01F0: { // DELETEOBJECT
            const uint16_t slot = p.U(0);
            if (!p.ok || slot >= slots.used.size() || !slots.used[slot]) break;
            slots.Free(slot);
            out.Record(40, {handle(slot)});
            break;
        }
        case 0x02FA: { // CREATEPENINDIRECT: style, width (x, y), colour
            const uint16_t style = p.U(0);
            const int16_t width = p.S(1);
            const uint32_t colour = p.U32At(6);
            if (!p.ok) break;
            const size_t slot = slots.Take();
            if (slot != SIZE_MAX) out.Record(38, {handle(slot), style, U(width), 0, colour});
            break;
        }
        case 0x02FC: { // CREATEBRUSHINDIRECT: style, colour, hatch
            const uint16_t style = p.U(0);
            const uint32_t colour = p.U32At(2);
            const uint16_t hatch = p.U(3);
            if (!p.ok) break;
            const size_t slot = slots.Take();
            if (slot != SIZE_MAX) out.Record(39, {handle(slot), style, colour, hatch});
            break;
        }
        case 0x02FB: { // CREATEFONTINDIRECT: five i16, eight bytes, face of up to 32 bytes
            if (!p.Has(0, 18)) break;
            const size_t slot = slots.Take();
            if (slot == SIZE_MAX) break;
            const size_t record = out.Open(82);
            Add32(out.bytes, handle(slot));
            for (size_t i = 0; i < 5; ++i) Add32(out.bytes, U(p.S(i)));
            out.bytes.insert(out.bytes.end(), p.data + 10, p.data + 18);
            for (size_t i = 0; i < 32; ++i) {
                const BYTE c = 18 + i < p.size ? p.data[18 + i] : 0;
                Add16(out.bytes, i == 31 ? 0 : c);
                if (c == 0) {
                    for (++i; i < 32; ++i) Add16(out.bytes, 0);
                    break;
                }
            }
            out.Close(record);
            break;
        }
        case 0x00F7: case 0x01F9: case 0x0142: case 0x06FF: // palette, pattern brushes, region: a slot, no drawing
            slots.Take();
            break;
        case 0x0521: { // TEXTOUT: count, string (even length), y, x
            const uint16_t count = p.U(0);
            const size_t padded = (size_t{count} + 1) & ~size_t{1};
            if (!p.ok || !p.Has(2, padded + 4)) break;
            const int32_t y = p.S(1 + padded / 2), x = p.S(2 + padded / 2);
            Text(out, x, y, 0, nullptr, p.data + 2, count, {});
            break;
        }
        case 0x0A32: { // EXTTEXTOUT: y, x, count, options, [rectangle], string (even length), [advances]
            const int32_t y = p.S(0), x = p.S(1);
            const uint16_t count = p.U(2), options = p.U(3);
            if (!p.ok) break;
            size_t next = 8;
            std::array<int32_t, 4> rect{};
            const bool hasRect = (options & 0x6) != 0; // ETO_OPAQUE, ETO_CLIPPED
            if (hasRect) {
                if (!p.Has(next, 8)) break;
                rect = {p.S(4), p.S(5), p.S(6), p.S(7)};
                next += 8;
            }
            if (!p.Has(next, count)) break;
            const BYTE* chars = p.data + next;
            next += (size_t{count} + 1) & ~size_t{1};
            std::vector<int32_t> dx;
            if (p.Has(next, size_t{count} * 2) && count > 0)
                for (size_t i = 0; i < count; ++i) dx.push_back(static_cast<int16_t>(Get16(p.data + next + 2 * i)));
            Text(out, x, y, options, hasRect ? &rect : nullptr, chars, count, dx);
            break;
        }
        case 0x0F43: { // STRETCHDIB: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
            const uint32_t rop = p.U32At(0);
            const uint16_t usage = p.U(2);
            const int32_t sh = p.S(3), sw = p.S(4), sy = p.S(5), sx = p.S(6), dh = p.S(7), dw = p.S(8), dy = p.S(9),
                          dx = p.S(10);
            if (!p.ok) break;
            StretchDib(out, dx, dy, dw, dh, sx, sy, sw, sh, usage, rop, p.data + 22, p.size - 22);
            break;
        }
        case 0x0B41: case 0x0940: { // DIBSTRETCHBLT, DIBBITBLT
            const bool stretch = function == 0x0B41;
            // Without a bitmap the record is (function >> 8) + 3 words long and has a reserved word.
            const bool noBitmap = words == static_cast<uint64_t>((function >> 8) + 3);
            const uint32_t rop = p.U32At(0);
            size_t w = 2;
            int32_t sh = 0, sw = 0;
            if (stretch) sh = p.S(w++), sw = p.S(w++);
            const int32_t sy = p.S(w++), sx = p.S(w++);
            if (noBitmap) ++w;
            const int32_t dh = p.S(w++), dw = p.S(w++), dy = p.S(w++), dx = p.S(w++);
            if (!p.ok) break;
            if (!stretch) sh = dh, sw = dw;
            if (noBitmap)
                PatBlt(out, dx, dy, dw, dh, rop);
            else
                StretchDib(out, dx, dy, dw, dh, sx, sy, sw, sh, 0, rop, p.data + w * 2, p.size - w * 2);
            break;
        }
        case 0x061D: { // PATBLT: rop, height, width, y, x
            const uint32_t rop = p.U32At(0);
            const int32_t h = p.S(2), w = p.S(3), y = p.S(4), x = p.S(5);
            if (p.ok) PatBlt(out, x, y, w, h, rop);
            break;
        }
        default:
            break;
        }
    }
    handles = static_cast<WORD>(std::min<size_t>(slots.highest + 1, 0xFFFF));
    return std::move(out.bytes);
}

// ---------------------------------------------------------------------------------------------
// EMF to WMF

namespace {

struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0; // x' = a x + c y + e, y' = b x + d y + f
    Affine Then(const Affine& n) const
    {
        return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d, e * n.a + f * n.c + n.e,
                e * n.b + f * n.d + n.f};
    }
    bool Straight() const { return std::fabs(b) < 1e-9 && std::fabs(c) < 1e-9; }
};

int16_t Clamp16(double v)
{
    if (!std::isfinite(v)) return 0;
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

class WmfOut {
public:
    std::vector<BYTE> bytes;
    uint32_t largest = 0;
    SlotTable slots;

    WmfOut() { bytes.resize(18, 0); }
    void Record(uint16_t function, std::initializer_list<int32_t> params)
    {
        const size_t at = Open(function);
        for (int32_t v : params) Add16(bytes, static_cast<uint16_t>(v));
        Close(at);
    }
    size_t Open(uint16_t function)
    {
        const size_t at = bytes.size();
        Add32(bytes, 0);
        Add16(bytes, function);
        return at;
    }
    void Close(size_t at)
    {
        if (bytes.size() % 2 != 0) bytes.push_back(0);
        const auto words = static_cast<uint32_t>((bytes.size() - at) / 2);
        Patch32(bytes, at, words);
        largest = std::max(largest, words);
    }
};

struct MapState {
    double winOrgX = 0, winOrgY = 0, winExtX = 1, winExtY = 1, vpOrgX = 0, vpOrgY = 0, vpExtX = 1, vpExtY = 1;
    Affine world;
};

class EmfToWmfWriter {
public:
    explicit EmfToWmfWriter(WmfOut& out) : m_out(out) {}

    void Run(const BYTE* emf, size_t size)
    {
        size_t at = 0;
        while (at + 8 <= size) {
            const uint32_t type = Get32(emf + at), length = Get32(emf + at + 4);
            if (length < 8 || length > size - at) break;
            Params r{emf + at + 8, length - 8u};
            Record(type, r, emf + at, length);
            if (type == 14) break;
            at += length;
        }
    }

private:
    Affine Map() const
    {
        const MapState& m = m_map;
        const double sx = m.winExtX != 0 ? m.vpExtX / m.winExtX : 1, sy = m.winExtY != 0 ? m.vpExtY / m.winExtY : 1;
        const Affine page{sx, 0, 0, sy, m.vpOrgX - m.winOrgX * sx, m.vpOrgY - m.winOrgY * sy};
        return m.world.Then(page);
    }
    std::array<int16_t, 2> Pt(double x, double y) const
    {
        const Affine t = Map();
        return {Clamp16(t.a * x + t.c * y + t.e), Clamp16(t.b * x + t.d * y + t.f)};
    }
    double Scale() const
    {
        const Affine t = Map();
        return std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
    }

    void Poly(uint16_t function, const std::vector<std::array<int16_t, 2>>& points)
    {
        if (points.empty() || points.size() > 0x7FFF) return;
        const size_t at = m_out.Open(function);
        Add16(m_out.bytes, static_cast<uint16_t>(points.size()));
        for (const auto& p : points) Add16(m_out.bytes, static_cast<uint16_t>(p[0])), Add16(m_out.bytes, static_cast<uint16_t>(p[1]));
        m_out.Close(at);
    }
    std::vector<std::array<int16_t, 2>> Corners(double l, double t, double r, double b) const
    {
        return {Pt(l, t), Pt(r, t), Pt(r, b), Pt(l, b)};
    }
    std::vector<std::array<int16_t, 2>> EllipsePoints(double l, double t, double r, double b) const
    {
        std::vector<std::array<int16_t, 2>> points;
        const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
        for (int i = 0; i < 64; ++i) {
            const double angle = i * 3.14159265358979323846 / 32;
            points.push_back(Pt(cx + rx * std::cos(angle), cy + ry * std::sin(angle)));
        }
        return points;
    }
    // A bezier run (start, then three points per curve) flattened to a polyline.
    static std::vector<std::array<double, 2>> Flatten(const std::vector<std::array<double, 2>>& in)
    {
        std::vector<std::array<double, 2>> out;
        if (in.empty()) return out;
        out.push_back(in[0]);
        for (size_t i = 1; i + 2 < in.size(); i += 3)
            for (int s = 1; s <= 16; ++s) {
                const double t = s / 16.0, u = 1 - t;
                const auto& p0 = in[i - 1];
                const auto& p1 = in[i];
                const auto& p2 = in[i + 1];
                const auto& p3 = in[i + 2];
                out.push_back({u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
                               u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1]});
            }
        return out;
    }
    std::vector<std::array<int16_t, 2>> Mapped(const std::vector<std::array<double, 2>>& in) const
    {
        std::vector<std::array<int16_t, 2>> out;
        out.reserve(in.size());
        for (const auto& p : in) out.push_back(Pt(p[0], p[1]));
        return out;
    }
    bool ReadPoints(Params& r, size_t at, uint32_t count, bool small, std::vector<std::array<double, 2>>& points)
    {
        if (count > kMaxPoints || !r.Has(at, size_t{count} * (small ? 4 : 8))) return false;
        points.resize(count);
        for (size_t i = 0; i < count; ++i) {
            if (small)
                points[i] = {static_cast<double>(static_cast<int16_t>(Get16(r.data + at + 4 * i))),
                             static_cast<double>(static_cast<int16_t>(Get16(r.data + at + 4 * i + 2)))};
            else
                points[i] = {static_cast<double>(r.I32At(at + 8 * i)), static_cast<double>(r.I32At(at + 8 * i + 4))};
        }
        return true;
    }

    // An object of the WMF made from the record's fields; `handle` is the EMF's handle.
    void MakeObject(uint32_t handle, const std::vector<BYTE>& params, uint16_t function)
    {
        Forget(handle);
        const size_t slot = m_out.slots.Take();
        if (slot == SIZE_MAX) return;
        const size_t at = m_out.Open(function);
        m_out.bytes.insert(m_out.bytes.end(), params.begin(), params.end());
        m_out.Close(at);
        if (m_handles.size() <= handle) m_handles.resize(size_t{handle} + 1, SIZE_MAX);
        m_handles[handle] = slot;
    }
    void Forget(uint32_t handle)
    {
        if (handle >= m_handles.size() || m_handles[handle] == SIZE_MAX) return;
        m_out.Record(0x01F0, {static_cast<int32_t>(m_handles[handle])});
        m_out.slots.Free(m_handles[handle]);
        m_handles[handle] = SIZE_MAX;
    }
    std::vector<BYTE> Pen(uint32_t style, double width, uint32_t colour) const
    {
        std::vector<BYTE> v;
        Add16(v, static_cast<uint16_t>(style & 0xFF));
        Add16(v, static_cast<uint16_t>(Clamp16(width * Scale())));
        Add16(v, 0);
        Add32(v, colour);
        return v;
    }
    std::vector<BYTE> Brush(uint32_t style, uint32_t colour, uint32_t hatch) const
    {
        std::vector<BYTE> v;
        Add16(v, static_cast<uint16_t>(style));
        Add32(v, colour);
        Add16(v, static_cast<uint16_t>(hatch));
        return v;
    }
    void SelectStock(uint32_t stock)
    {
        // WMF has no stock objects: each is made once, in a handle past any the EMF can name.
        const uint32_t handle = 0x10000 + stock;
        if (handle >= m_handles.size() || m_handles[handle] == SIZE_MAX) {
            static const uint32_t kGreys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
            if (stock <= 4) MakeObject(handle, Brush(0, kGreys[stock], 0), 0x02FC);
            else if (stock == 5) MakeObject(handle, Brush(1, 0, 0), 0x02FC);
            else if (stock == 6 || stock == 7) MakeObject(handle, Pen(0, 0, stock == 6 ? 0xFFFFFF : 0), 0x02FA);
            else if (stock == 8) MakeObject(handle, Pen(5, 0, 0), 0x02FA);
            else return;
        }
        if (handle < m_handles.size() && m_handles[handle] != SIZE_MAX)
            m_out.Record(0x012D, {static_cast<int32_t>(m_handles[handle])});
    }

    void Dib(const BYTE* record, size_t length, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
             uint32_t rop, double dx, double dy, double dw, double dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh)
    {
        const auto a = Pt(dx, dy), b = Pt(dx + dw, dy + dh);
        if (cbBmi == 0) {
            m_out.Record(0x061D, {static_cast<int32_t>(rop & 0xFFFF), static_cast<int32_t>(rop >> 16), b[1] - a[1],
                                  b[0] - a[0], a[1], a[0]});
            return;
        }
        if (uint64_t{offBmi} + cbBmi > length || uint64_t{offBits} + cbBits > length) return;
        const size_t at = m_out.Open(0x0F43);
        for (int32_t v : {static_cast<int32_t>(rop & 0xFFFF), static_cast<int32_t>(rop >> 16), 0, sh, sw, sy, sx,
                          b[1] - a[1], b[0] - a[0], static_cast<int32_t>(a[1]), static_cast<int32_t>(a[0])})
            Add16(m_out.bytes, static_cast<uint16_t>(v));
        m_out.bytes.insert(m_out.bytes.end(), record + offBmi, record + offBmi + cbBmi);
        m_out.bytes.insert(m_out.bytes.end(), record + offBits, record + offBits + cbBits);
        m_out.Close(at);
    }

    void TextRecord(Params& r, const BYTE* record, size_t length, size_t emrText, bool wide)
    {
        // Offsets in the record count from its type field; `r` starts 8 bytes later.
        const size_t base = emrText - 8;
        const double x = r.I32At(base), y = r.I32At(base + 4);
        const uint32_t chars = r.U32At(base + 8), offString = r.U32At(base + 12), options = r.U32At(base + 16),
                       offDx = r.U32At(base + 36);
        if (!r.ok || chars == 0 || chars > 0x7FFF || (options & 0x10)) return;
        if (uint64_t{offString} + uint64_t{chars} * (wide ? 2 : 1) > length) return;
        std::string text;
        for (size_t i = 0; i < chars; ++i) {
            const uint32_t c = wide ? Get16(record + offString + 2 * i) : record[offString + i];
            text.push_back(static_cast<char>(c < 0x100 ? c : '?'));
        }
        const auto at = Pt(x, y);
        const size_t start = m_out.Open(0x0A32);
        for (int32_t v : {static_cast<int32_t>(at[1]), static_cast<int32_t>(at[0]), static_cast<int32_t>(chars), 0})
            Add16(m_out.bytes, static_cast<uint16_t>(v));
        m_out.bytes.insert(m_out.bytes.end(), text.begin(), text.end());
        if (text.size() % 2 != 0) m_out.bytes.push_back(0);
        if (offDx != 0 && uint64_t{offDx} + uint64_t{chars} * 4 <= length) {
            const double scale = std::sqrt(Map().a * Map().a + Map().b * Map().b);
            for (size_t i = 0; i < chars; ++i)
                Add16(m_out.bytes, static_cast<uint16_t>(Clamp16(static_cast<int32_t>(Get32(record + offDx + 4 * i)) * scale)));
        }
        m_out.Close(start);
    }

    void Record(uint32_t type, Params& r, const BYTE* record, size_t length)
    {
        std::vector<std::array<double, 2>> points;
        switch (type) {
        case 9: case 10: case 11: case 12: {
            const double x = r.I32At(0), y = r.I32At(4);
            if (!r.ok) break;
            if (type == 9) m_map.winExtX = x, m_map.winExtY = y;
            if (type == 10) m_map.winOrgX = x, m_map.winOrgY = y;
            if (type == 11) m_map.vpExtX = x, m_map.vpExtY = y;
            if (type == 12) m_map.vpOrgX = x, m_map.vpOrgY = y;
            break;
        }
        case 31: case 32: {
            const double xn = r.I32At(0), xd = r.I32At(4), yn = r.I32At(8), yd = r.I32At(12);
            if (!r.ok || xd == 0 || yd == 0) break;
            (type == 31 ? m_map.vpExtX : m_map.winExtX) *= xn / xd;
            (type == 31 ? m_map.vpExtY : m_map.winExtY) *= yn / yd;
            break;
        }
        case 35: case 36: {
            const Affine t{std::bit_cast<float>(r.U32At(0)), std::bit_cast<float>(r.U32At(4)),
                           std::bit_cast<float>(r.U32At(8)), std::bit_cast<float>(r.U32At(12)),
                           std::bit_cast<float>(r.U32At(16)), std::bit_cast<float>(r.U32At(20))};
            if (!r.ok) break;
            if (type == 35) m_map.world = t;
            else if (r.U32At(24) == 1) m_map.world = Affine{};
            else if (r.U32At(24) == 2) m_map.world = t.Then(m_map.world);
            else if (r.U32At(24) == 3) m_map.world = m_map.world.Then(t);
            break;
        }
        case 33:
            m_saved.push_back(m_map);
            m_out.Record(0x001E, {});
            break;
        case 34: {
            const int32_t relative = r.I32At(0);
            if (!r.ok || relative >= 0 || static_cast<size_t>(-static_cast<int64_t>(relative)) > m_saved.size()) break;
            m_map = m_saved[m_saved.size() - static_cast<size_t>(-static_cast<int64_t>(relative))];
            m_saved.resize(m_saved.size() - static_cast<size_t>(-static_cast<int64_t>(relative)));
            m_out.Record(0x0127, {relative});
            break;
        }
        case 24: case 25:
            if (r.Has(0, 4)) {
                const uint32_t c = r.U32At(0);
                m_out.Record(type == 24 ? 0x0209 : 0x0201, {static_cast<int32_t>(c & 0xFFFF), static_cast<int32_t>(c >> 16)});
            }
            break;
        case 18: case 19: case 20: case 21: case 22:
            if (r.Has(0, 4)) {
                static const uint16_t kFunctions[] = {0x0102, 0x0106, 0x0104, 0x0107, 0x012E};
                m_out.Record(kFunctions[type - 18], {static_cast<int32_t>(r.U32At(0))});
            }
            break;
        case 27: case 54: {
            const auto p = Pt(r.I32At(0), r.I32At(4));
            if (r.ok) m_out.Record(type == 27 ? 0x0214 : 0x0213, {p[1], p[0]});
            break;
        }
        case 29: case 30: {
            const auto a = Pt(r.I32At(0), r.I32At(4)), b = Pt(r.I32At(8), r.I32At(12));
            if (r.ok && Map().Straight())
                m_out.Record(type == 29 ? 0x0415 : 0x0416, {std::max(a[1], b[1]), std::max(a[0], b[0]),
                                                             std::min(a[1], b[1]), std::min(a[0], b[0])});
            break;
        }
        case 42: case 43: case 44: {
            const double l = r.I32At(0), t = r.I32At(4), rr = r.I32At(8), b = r.I32At(12);
            if (!r.ok) break;
            if (!Map().Straight()) {
                Poly(0x0324, type == 42 ? EllipsePoints(l, t, rr, b) : Corners(l, t, rr, b));
                break;
            }
            const auto p = Pt(l, t), q = Pt(rr, b);
            if (type == 44) {
                const double s = Scale();
                m_out.Record(0x061C, {Clamp16(r.I32At(20) * s), Clamp16(r.I32At(16) * s), q[1], q[0], p[1], p[0]});
            } else {
                m_out.Record(type == 42 ? 0x0418 : 0x041B, {q[1], q[0], p[1], p[0]});
            }
            break;
        }
        case 2: case 85: case 3: case 86: case 4: case 87: case 5: case 88: case 6: case 89: {
            const bool small = type >= 85;
            if (!ReadPoints(r, 20, r.U32At(16), small, points) || points.empty()) break;
            const uint32_t kind = small ? type - 83 : type; // 2..6
            if (kind == 5 || kind == 6) points.insert(points.begin(), m_position);
            if (kind == 2 || kind == 5) points = Flatten(points);
            Poly(kind == 3 ? 0x0324 : 0x0325, Mapped(points));
            if (kind == 5 || kind == 6) {
                m_position = points.back();
                const auto p = Pt(m_position[0], m_position[1]);
                m_out.Record(0x0214, {p[1], p[0]});
            }
            break;
        }
        case 7: case 90: case 8: case 91: {
            const bool small = type > 8;
            const bool polygon = type == 8 || type == 91;
            const uint32_t polys = r.U32At(16), total = r.U32At(20);
            if (!r.ok || polys > kMaxPoints || !r.Has(24, size_t{polys} * 4)) break;
            if (!ReadPoints(r, 24 + size_t{polys} * 4, total, small, points)) break;
            std::vector<std::vector<std::array<int16_t, 2>>> figures;
            size_t first = 0;
            for (size_t i = 0; i < polys; ++i) {
                const uint32_t n = r.U32At(24 + 4 * i);
                if (n > points.size() - first) break;
                figures.push_back(Mapped({points.begin() + static_cast<ptrdiff_t>(first),
                                          points.begin() + static_cast<ptrdiff_t>(first + n)}));
                first += n;
            }
            if (!polygon) {
                for (const auto& f : figures) Poly(0x0325, f);
                break;
            }
            if (figures.empty() || figures.size() > 0x7FFF) break;
            const size_t at = m_out.Open(0x0538);
            Add16(m_out.bytes, static_cast<uint16_t>(figures.size()));
            for (const auto& f : figures) Add16(m_out.bytes, static_cast<uint16_t>(std::min<size_t>(f.size(), 0xFFFF)));
            for (const auto& f : figures)
                for (size_t i = 0; i < f.size() && i < 0xFFFF; ++i)
                    Add16(m_out.bytes, static_cast<uint16_t>(f[i][0])), Add16(m_out.bytes, static_cast<uint16_t>(f[i][1]));
            m_out.Close(at);
            break;
        }
        case 37: {
            const uint32_t handle = r.U32At(0);
            if (!r.ok) break;
            if (handle & 0x80000000u) SelectStock(handle & 0x7FFFFFFF);
            else if (handle < m_handles.size() && m_handles[handle] != SIZE_MAX)
                m_out.Record(0x012D, {static_cast<int32_t>(m_handles[handle])});
            break;
        }
        case 40: {
            const uint32_t handle = r.U32At(0);
            if (r.ok && handle < 0x10000) Forget(handle);
            break;
        }
        case 38: {
            const uint32_t handle = r.U32At(0), style = r.U32At(4), colour = r.U32At(16);
            const int32_t width = r.I32At(8);
            if (r.ok && handle < 0x10000) MakeObject(handle, Pen(style, width, colour), 0x02FA);
            break;
        }
        case 95: {
            const uint32_t handle = r.U32At(0), style = r.U32At(20), width = r.U32At(24), colour = r.U32At(32);
            if (r.ok && handle < 0x10000) MakeObject(handle, Pen(style & 0x0F, width, colour), 0x02FA);
            break;
        }
        case 39: {
            const uint32_t handle = r.U32At(0), style = r.U32At(4), colour = r.U32At(8), hatch = r.U32At(12);
            if (r.ok && handle < 0x10000) MakeObject(handle, Brush(style, colour, hatch), 0x02FC);
            break;
        }
        case 82: {
            const uint32_t handle = r.U32At(0);
            if (!r.ok || handle >= 0x10000 || !r.Has(32, 64)) break;
            std::vector<BYTE> v;
            const double scale = std::sqrt(Map().c * Map().c + Map().d * Map().d);
            Add16(v, static_cast<uint16_t>(Clamp16(r.I32At(4) * scale)));
            Add16(v, static_cast<uint16_t>(Clamp16(r.I32At(8) * scale)));
            for (size_t i = 0; i < 3; ++i) Add16(v, static_cast<uint16_t>(r.I32At(12 + 4 * i)));
            v.insert(v.end(), r.data + 24, r.data + 32);
            for (size_t i = 0; i < 32; ++i) {
                const uint16_t c = Get16(r.data + 32 + 2 * i);
                v.push_back(static_cast<BYTE>(i == 31 ? 0 : c < 0x100 ? c : '?'));
            }
            MakeObject(handle, v, 0x02FB);
            break;
        }
        case 83: case 84: TextRecord(r, record, length, 36, type == 84); break;
        case 76: case 77: {
            const double dx = r.I32At(16), dy = r.I32At(20), dw = r.I32At(24), dh = r.I32At(28);
            const uint32_t rop = r.U32At(32), offBmi = r.U32At(76), cbBmi = r.U32At(80), offBits = r.U32At(84),
                           cbBits = r.U32At(88);
            const int32_t sx = r.I32At(36), sy = r.I32At(40);
            int32_t sw = static_cast<int32_t>(dw), sh = static_cast<int32_t>(dh);
            if (type == 77) sw = r.I32At(92), sh = r.I32At(96);
            if (r.ok) Dib(record, length, offBmi, cbBmi, offBits, cbBits, rop, dx, dy, dw, dh, sx, sy, sw, sh);
            break;
        }
        case 114: { // ALPHABLEND: the pixels copied, without their alpha
            const double dx = r.I32At(16), dy = r.I32At(20), dw = r.I32At(24), dh = r.I32At(28);
            const int32_t sx = r.I32At(36), sy = r.I32At(40), sw = r.I32At(92), sh = r.I32At(96);
            const uint32_t offBmi = r.U32At(76), cbBmi = r.U32At(80), offBits = r.U32At(84), cbBits = r.U32At(88);
            if (r.ok && cbBmi != 0) Dib(record, length, offBmi, cbBmi, offBits, cbBits, 0xCC0020, dx, dy, dw, dh, sx, sy, sw, sh);
            break;
        }
        case 80: case 81: {
            const double dx = r.I32At(16), dy = r.I32At(20);
            const int32_t sx = r.I32At(24), sy = r.I32At(28), sw = r.I32At(32), sh = r.I32At(36);
            const uint32_t offBmi = r.U32At(40), cbBmi = r.U32At(44), offBits = r.U32At(48), cbBits = r.U32At(52),
                           usage = r.U32At(56);
            uint32_t rop = 0xCC0020;
            double dw = sw, dh = sh;
            if (type == 81) rop = r.U32At(60), dw = r.I32At(64), dh = r.I32At(68);
            if (r.ok && usage == 0 && cbBmi != 0)
                Dib(record, length, offBmi, cbBmi, offBits, cbBits, rop, dx, dy, dw, dh, sx, sy, sw, sh);
            break;
        }
        default:
            break;
        }
    }

    WmfOut& m_out;
    MapState m_map;
    std::vector<MapState> m_saved;
    std::vector<size_t> m_handles; // EMF handle -> WMF slot
    std::array<double, 2> m_position{0, 0};
};

} // namespace

bool EmfToWmf(const BYTE* emf, size_t size, std::vector<BYTE>& out)
{
    if (emf == nullptr || size < 88) return false;
    WmfOut wmf;
    // The EMF's device pixels are the WMF's logical units.
    const int32_t left = static_cast<int32_t>(Get32(emf + 8)), top = static_cast<int32_t>(Get32(emf + 12)),
                  right = static_cast<int32_t>(Get32(emf + 16)), bottom = static_cast<int32_t>(Get32(emf + 20));
    wmf.Record(0x020B, {Clamp16(top), Clamp16(left)});
    wmf.Record(0x020C, {Clamp16(static_cast<double>(bottom) - top + 1), Clamp16(static_cast<double>(right) - left + 1)});
    EmfToWmfWriter writer(wmf);
    writer.Run(emf, size);
    wmf.Record(0x0000, {});
    std::vector<BYTE>& b = wmf.bytes;
    const BYTE header[] = {1, 0, 9, 0, 0, 3};
    std::copy(std::begin(header), std::end(header), b.begin());
    Patch32(b, 6, static_cast<uint32_t>(b.size() / 2));
    b[10] = static_cast<BYTE>(std::min<size_t>(wmf.slots.highest, 0xFFFF));
    b[11] = static_cast<BYTE>(std::min<size_t>(wmf.slots.highest, 0xFFFF) >> 8);
    Patch32(b, 12, wmf.largest);
    out = std::move(b);
    return true;
}

} // namespace kpl::detail
