#include "KCSMirrorRecords.h"

#include <cmath>
#include <cstring>

namespace {

class Writer {
public:
    explicit Writer(size_t size) : m_bytes(size, 0) {}
    void U32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) m_bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void F32(size_t at, float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(at, bits);
    }
    void F64(size_t at, double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i) m_bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    void Rect(size_t at, const KOSRECT& r)
    {
        F32(at, r.left), F32(at + 4, r.top), F32(at + 8, r.right), F32(at + 12, r.bottom);
    }
    void Text(size_t at, const std::u16string& text)
    {
        for (size_t i = 0; i < text.size(); ++i) {
            m_bytes[at + 2 * i] = static_cast<uint8_t>(text[i]);
            m_bytes[at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
        }
    }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t Size() const { return m_size; }
    uint32_t U32(size_t at) const
    {
        return uint32_t{m_data[at]} | uint32_t{m_data[at + 1]} << 8 | uint32_t{m_data[at + 2]} << 16 |
               uint32_t{m_data[at + 3]} << 24;
    }
    float F32(size_t at) const
    {
        const uint32_t bits = U32(at);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    double F64(size_t at) const
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= uint64_t{m_data[at + i]} << (8 * i);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    KOSRECT Rect(size_t at) const { return {F32(at), F32(at + 4), F32(at + 8), F32(at + 12)}; }
    std::u16string Text(size_t at, size_t count) const
    {
        std::u16string text;
        for (size_t i = 0; i < count; ++i) {
            const char16_t c = static_cast<char16_t>(m_data[at + 2 * i] | m_data[at + 2 * i + 1] << 8);
            if (c == 0) break;
            text.push_back(c);
        }
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

constexpr size_t kHeader = 20;
constexpr size_t kNameChars = 64;

// The size of a record of that kind, group and code with `count` characters, shapes or points;
// 0 for one that is never sent.
size_t RecordSize(uint32_t kind, uint32_t group, uint32_t code, uint64_t count)
{
    if (kind == KCS_RECORD_DEVICE) {
        if (group == 1) {
            switch (code) {
            case 0: return 24;
            case 1:
            case 2: return count > 0x10000 ? 0 : static_cast<size_t>(28 + 2 * count);
            case 3: return 36;
            case 4: return 40;
            case 5: return 24;
            case 16: return count > 0x10000 ? 0 : count == 0 ? 240 : static_cast<size_t>(224 + 16 * count);
            default: return 0;
            }
        }
        if (group == 2) return code <= 2 ? 44 : code == 3 ? 24 : 0;
        return 0;
    }
    if (kind == KCS_RECORD_PEN) return group == 1 && code <= 2 ? 24 : 0;
    if (kind == KCS_RECORD_STORAGE) {
        if (group == 1 && code == 0) return 24;
        if (group == 1 && code == 1) return count > 0x100000 ? 0 : count > 1 ? static_cast<size_t>(40 + 8 * count) : 48;
        if ((group == 3 && (code == 1 || code == 2)) || (group == 255 && code <= 1)) return 24;
    }
    return 0;
}

} // namespace

std::vector<uint8_t> KCSEncodeDeviceTable(const std::vector<KCSDeviceTableEntry>& entries)
{
    Writer w(std::max<size_t>(32, 4 + 28 * entries.size()));
    w.U32(0, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const KCSDeviceTableEntry& e = entries[i];
        const size_t at = 4 + 28 * i;
        w.U32(at, e.key.productId), w.U32(at + 4, e.key.deviceId), w.U32(at + 8, e.key.netId);
        w.U32(at + 12, e.style);
        w.U32(at + 16, e.storage.hasStorage), w.U32(at + 20, e.storage.capacity), w.U32(at + 24, e.storage.used);
    }
    return w.Take();
}

std::optional<std::vector<KCSDeviceTableEntry>> KCSDecodeDeviceTable(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 4) return std::nullopt;
    const Reader r(data, size);
    const uint64_t count = r.U32(0);
    if (4 + 28 * count > size) return std::nullopt;
    std::vector<KCSDeviceTableEntry> entries(static_cast<size_t>(count));
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = 4 + 28 * i;
        KCSDeviceTableEntry& e = entries[i];
        e.key = {r.U32(at), r.U32(at + 4), r.U32(at + 8)};
        e.style = r.U32(at + 12);
        e.storage = {r.U32(at + 16), r.U32(at + 20), r.U32(at + 24)};
    }
    return entries;
}

std::vector<uint8_t> KCSEncodeRecord(const KCSMirrorRecord& rec)
{
    uint64_t count = 0;
    if (rec.kind == KCS_RECORD_DEVICE && rec.group == 1 && (rec.code == 1 || rec.code == 2)) count = rec.text.size();
    if (rec.kind == KCS_RECORD_DEVICE && rec.group == 1 && rec.code == 16) count = rec.shapes.size();
    if (rec.kind == KCS_RECORD_STORAGE && rec.group == 1 && rec.code == 1) count = rec.points.size();
    const size_t size = RecordSize(rec.kind, rec.group, rec.code, count);
    if (size == 0) return {};
    Writer w(size);
    w.U32(0, rec.kind);
    w.U32(4, (rec.group & 0xFF) << 8 | (rec.code & 0xFF));
    w.U32(8, rec.key[0]), w.U32(12, rec.key[1]), w.U32(16, rec.key[2]);
    const uint32_t gc = rec.group << 8 | rec.code;
    if (rec.kind == KCS_RECORD_DEVICE) {
        switch (gc) {
        case 0x100:
        case 0x203: w.U32(20, rec.value); break;
        case 0x101:
        case 0x102:
            w.U32(20, static_cast<uint32_t>(rec.text.size()));
            w.Text(24, rec.text);
            break;
        case 0x103:
            w.U32(20, rec.connected ? 1 : 0);
            w.U32(24, rec.storage.hasStorage), w.U32(28, rec.storage.capacity), w.U32(32, rec.storage.used);
            break;
        case 0x104: w.Rect(24, rec.rect); break;
        case 0x110: {
            w.U32(20, static_cast<uint32_t>(rec.shapes.size()));
            for (int i = 0; i < 6; ++i) w.F64(24 + 8 * i, rec.matrix[i]);
            w.U32(72, rec.alignment);
            w.F32(76, rec.maxWidth), w.F32(80, rec.maxHeight), w.F32(84, rec.minWidth), w.F32(88, rec.minHeight);
            // At most 63 characters of the name fit, with its terminating zero.
            w.Text(92, rec.text.substr(0, kNameChars - 1));
            w.U32(220, rec.shapeIndex);
            for (size_t i = 0; i < rec.shapes.size(); ++i) w.Rect(224 + 16 * i, rec.shapes[i]);
            break;
        }
        case 0x200:
        case 0x201:
        case 0x202:
            w.U32(20, rec.value);
            w.U32(24, rec.pen.kind), w.U32(28, rec.pen.ownerId), w.U32(32, rec.pen.third);
            w.F32(36, rec.x), w.F32(40, rec.y);
            break;
        default: break;
        }
    } else if (rec.kind == KCS_RECORD_PEN) {
        w.U32(20, rec.value);
    } else if (gc == 0x100) {
        w.U32(20, rec.value);
    } else if (gc == 0x101) {
        w.U32(24, rec.pen.kind), w.U32(28, rec.pen.ownerId), w.U32(32, rec.pen.third);
        w.U32(36, static_cast<uint32_t>(rec.points.size()));
        for (size_t i = 0; i < rec.points.size(); ++i) w.F32(40 + 8 * i, rec.points[i].x), w.F32(44 + 8 * i, rec.points[i].y);
    }
    return w.Take();
}

std::optional<KCSMirrorRecord> KCSDecodeRecord(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < kHeader) return std::nullopt;
    const Reader r(data, size);
    KCSMirrorRecord rec;
    rec.kind = r.U32(0);
    const uint32_t eventCode = r.U32(4);
    rec.group = eventCode >> 8 & 0xFF;
    rec.code = eventCode & 0xFF;
    rec.key = {r.U32(8), r.U32(12), r.U32(16)};
    // The counts that size the record, each read only when its field is inside the record.
    uint64_t count = 0;
    const uint32_t gc = rec.group << 8 | rec.code;
    const bool counted = (rec.kind == KCS_RECORD_DEVICE && (gc == 0x101 || gc == 0x102 || gc == 0x110)) ||
                         (rec.kind == KCS_RECORD_STORAGE && gc == 0x101);
    if (counted) {
        const size_t at = rec.kind == KCS_RECORD_STORAGE ? 36 : 20;
        if (size < at + 4) return std::nullopt;
        count = r.U32(at);
    }
    const size_t need = RecordSize(rec.kind, rec.group, rec.code, count);
    if (need == 0 || size < need) return std::nullopt;
    if (rec.kind == KCS_RECORD_DEVICE) {
        switch (gc) {
        case 0x100:
        case 0x203: rec.value = r.U32(20); break;
        case 0x101:
        case 0x102: rec.text = r.Text(24, static_cast<size_t>(count)); break;
        case 0x103:
            rec.connected = (r.U32(20) & 0xFF) == 1;
            rec.storage = {r.U32(24), r.U32(28), r.U32(32)};
            break;
        case 0x104: rec.rect = r.Rect(24); break;
        case 0x110:
            for (int i = 0; i < 6; ++i) rec.matrix[i] = r.F64(24 + 8 * i);
            rec.alignment = r.U32(72);
            rec.maxWidth = r.F32(76), rec.maxHeight = r.F32(80), rec.minWidth = r.F32(84), rec.minHeight = r.F32(88);
            rec.text = r.Text(92, kNameChars);
            rec.shapeIndex = r.U32(220);
            for (size_t i = 0; i < count; ++i) rec.shapes.push_back(r.Rect(224 + 16 * i));
            break;
        case 0x200:
        case 0x201:
        case 0x202:
            rec.value = r.U32(20);
            rec.pen = {r.U32(24), r.U32(28), r.U32(32)};
            rec.x = r.F32(36), rec.y = r.F32(40);
            break;
        default: break;
        }
    } else if (rec.kind == KCS_RECORD_PEN || gc == 0x100) {
        rec.value = r.U32(20);
    } else if (gc == 0x101) {
        rec.pen = {r.U32(24), r.U32(28), r.U32(32)};
        for (size_t i = 0; i < count; ++i) rec.points.push_back({r.F32(40 + 8 * i), r.F32(44 + 8 * i)});
    }
    return rec;
}

bool KCSPenKeyMatches(const KCS_PEN_KEY& key, const KCS_PEN_KEY& pen)
{
    if (key.kind != pen.kind || key.ownerId != pen.ownerId) return false;
    switch (key.kind) {
    case 0: return true;
    case 1: return key.third == pen.third;
    case 2: {
        float a, b;
        std::memcpy(&a, &key.third, 4);
        std::memcpy(&b, &pen.third, 4);
        return std::fabs(a - b) < 0.0001f;
    }
    default: return false;
    }
}
