#include "KOMMessageRecords.h"

#include <algorithm>
#include <cstring>

namespace {

void PutU32(KOMBytes& out, size_t at, uint32_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
    out[at + 2] = static_cast<uint8_t>(v >> 16);
    out[at + 3] = static_cast<uint8_t>(v >> 24);
}

void PutF32(KOMBytes& out, size_t at, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    PutU32(out, at, v);
}

uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

float GetF32(const uint8_t* p)
{
    const uint32_t v = GetU32(p);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

const uint8_t* Bytes(const void* data) { return static_cast<const uint8_t*>(data); }

// The six pen fields from `at` on: f32 width, u32 line colour, style, ends, fill, u8 transparency.
void PutPen(KOMBytes& out, size_t at, const KOMPenValues& v)
{
    if (v.mask & KOM_PROPERTY_LINE_WIDTH) PutF32(out, at, v.lineWidth);
    if (v.mask & KOM_PROPERTY_LINE_COLOR) PutU32(out, at + 4, v.lineColor);
    if (v.mask & KOM_PROPERTY_LINE_STYLE) PutU32(out, at + 8, v.lineStyle);
    if (v.mask & KOM_PROPERTY_LINE_ENDS) PutU32(out, at + 12, v.lineEnds);
    if (v.mask & KOM_PROPERTY_FILL_COLOR) PutU32(out, at + 16, v.fillColor);
    if (v.mask & KOM_PROPERTY_TRANSPARENCY) out[at + 20] = v.transparency;
}

void GetPen(const uint8_t* p, KOMPenValues* v)
{
    v->lineWidth = GetF32(p);
    v->lineColor = GetU32(p + 4);
    v->lineStyle = GetU32(p + 8);
    v->lineEnds = GetU32(p + 12);
    v->fillColor = GetU32(p + 16);
    v->transparency = p[20];
}

constexpr uint32_t kOwnerEntrySize = 20;
constexpr uint32_t kToolRecordSize = 28;
constexpr uint32_t kPenFieldsSize = 24; // with the 3 reserved bytes

} // namespace

KOMBytes KOMBuildOwners(const std::vector<KOMOwnerEntry>& owners)
{
    KOMBytes out(4 + kOwnerEntrySize * std::max<size_t>(owners.size(), 1), 0);
    PutU32(out, 0, static_cast<uint32_t>(owners.size()));
    size_t at = 4;
    for (const KOMOwnerEntry& e : owners) {
        PutU32(out, at, e.device.productId);
        PutU32(out, at + 4, e.device.deviceId);
        PutU32(out, at + 8, e.device.netId);
        PutU32(out, at + 12, e.owner.processId);
        PutU32(out, at + 16, e.owner.documentId);
        at += kOwnerEntrySize;
    }
    return out;
}

bool KOMReadOwners(const void* data, uint32_t size, std::vector<KOMOwnerEntry>* out)
{
    if (data == nullptr || size < 4) return false;
    const uint8_t* p = Bytes(data);
    const uint32_t n = GetU32(p);
    if (n > (size - 4) / kOwnerEntrySize) return false;
    std::vector<KOMOwnerEntry> owners;
    owners.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = p + 4 + static_cast<size_t>(i) * kOwnerEntrySize;
        owners.push_back({{GetU32(e), GetU32(e + 4), GetU32(e + 8)}, {GetU32(e + 12), GetU32(e + 16)}});
    }
    *out = std::move(owners);
    return true;
}

KOMBytes KOMBuildU32(uint32_t value)
{
    KOMBytes out(4, 0);
    PutU32(out, 0, value);
    return out;
}

bool KOMReadU32(const void* data, uint32_t size, uint32_t* out)
{
    if (data == nullptr || size < 4) return false;
    *out = GetU32(Bytes(data));
    return true;
}

KOMBytes KOMBuildGrid(const KOMGridValue& grid)
{
    KOMBytes out(8, 0);
    out[0] = grid.snapToGrid ? 1 : 0;
    out[1] = grid.snapToAngle ? 1 : 0;
    out[2] = grid.displayGrid ? 1 : 0;
    PutU32(out, 4, grid.spacing);
    return out;
}

bool KOMReadGrid(const void* data, uint32_t size, KOMGridValue* out)
{
    if (data == nullptr || size < 8) return false;
    const uint8_t* p = Bytes(data);
    *out = {p[0] != 0, p[1] != 0, p[2] != 0, GetU32(p + 4)};
    return true;
}

KOMBytes KOMBuildTools(const std::vector<KOMToolRecord>& tools)
{
    KOMBytes out(4 + kToolRecordSize * tools.size(), 0);
    PutU32(out, 0, static_cast<uint32_t>(tools.size()));
    size_t at = 4;
    for (const KOMToolRecord& t : tools) {
        PutU32(out, at, t.tool);
        PutPen(out, at + 4, t.values);
        at += kToolRecordSize;
    }
    return out;
}

bool KOMReadTools(const void* data, uint32_t size, std::vector<KOMToolRecord>* out)
{
    if (data == nullptr || size < 4) return false;
    const uint8_t* p = Bytes(data);
    const uint32_t n = GetU32(p);
    if (n > (size - 4) / kToolRecordSize) return false;
    std::vector<KOMToolRecord> tools(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = p + 4 + static_cast<size_t>(i) * kToolRecordSize;
        tools[i].tool = GetU32(r);
        tools[i].values.mask = KOM_PROPERTY_ALL;
        GetPen(r + 4, &tools[i].values);
    }
    *out = std::move(tools);
    return true;
}

KOMBytes KOMBuildOrder(const std::vector<KOMOrderEntry>& order)
{
    size_t size = 4;
    for (const KOMOrderEntry& e : order) size += 12 + 4 * std::max<size_t>(e.declined.size(), 1);
    if (order.empty()) size = 20;
    KOMBytes out(size, 0);
    PutU32(out, 0, static_cast<uint32_t>(order.size()));
    size_t at = 4;
    for (const KOMOrderEntry& e : order) {
        PutU32(out, at, e.document.processId);
        PutU32(out, at + 4, e.document.documentId);
        PutU32(out, at + 8, static_cast<uint32_t>(e.declined.size()));
        for (size_t i = 0; i < e.declined.size(); ++i) PutU32(out, at + 12 + 4 * i, e.declined[i]);
        at += 12 + 4 * std::max<size_t>(e.declined.size(), 1);
    }
    return out;
}

bool KOMReadOrder(const void* data, uint32_t size, std::vector<KOMOrderEntry>* out)
{
    if (data == nullptr || size < 4) return false;
    const uint8_t* p = Bytes(data);
    const uint32_t n = GetU32(p);
    // Every entry takes at least 16 bytes: a count that cannot fit is refused before anything is
    // allocated for it.
    if (n > (size - 4) / 16) return false;
    std::vector<KOMOrderEntry> order;
    order.reserve(n);
    size_t at = 4;
    for (uint32_t i = 0; i < n; ++i) {
        if (size - at < 16) return false;
        KOMOrderEntry e;
        e.document = {GetU32(p + at), GetU32(p + at + 4)};
        const uint32_t k = GetU32(p + at + 8);
        const size_t slots = std::max<uint32_t>(k, 1);
        if (slots > (size - at - 12) / 4) return false;
        e.declined.reserve(k);
        for (uint32_t j = 0; j < k; ++j) e.declined.push_back(GetU32(p + at + 12 + 4 * static_cast<size_t>(j)));
        at += 12 + 4 * slots;
        order.push_back(std::move(e));
    }
    *out = std::move(order);
    return true;
}

KOMBytes KOMBuildSelection(const KOMSelectionValue& selection)
{
    KOMBytes out(8 + kPenFieldsSize, 0);
    PutU32(out, 0, selection.supported);
    PutU32(out, 4, selection.values.mask);
    KOMPenValues all = selection.values;
    all.mask = KOM_PROPERTY_ALL;
    PutPen(out, 8, all);
    return out;
}

bool KOMReadSelection(const void* data, uint32_t size, KOMSelectionValue* out)
{
    if (data == nullptr || size < 8 + kPenFieldsSize) return false;
    const uint8_t* p = Bytes(data);
    out->supported = GetU32(p);
    out->values.mask = GetU32(p + 4);
    GetPen(p + 8, &out->values);
    return true;
}

KOMBytes KOMBuildCommandNotice(uint32_t command, const char16_t* parameter)
{
    const std::u16string text = parameter != nullptr ? std::u16string(parameter) : std::u16string();
    // 12 bytes without a parameter; with one of L characters 16 + 2L.
    const size_t size = parameter == nullptr || text.empty() ? 12 : 16 + 2 * text.size();
    KOMBytes out(size, 0);
    PutU32(out, 0, KOM_NOTICE_COMMAND);
    PutU32(out, 4, command);
    for (size_t i = 0; i < text.size(); ++i) {
        out[8 + 2 * i] = static_cast<uint8_t>(text[i]);
        out[9 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
    }
    return out;
}

bool KOMReadCommandNotice(const void* data, uint32_t size, uint32_t* command, std::u16string* parameter)
{
    if (data == nullptr || size < 10) return false;
    const uint8_t* p = Bytes(data);
    if (GetU32(p) != KOM_NOTICE_COMMAND) return false;
    std::u16string text;
    const uint32_t units = (size - 8) / 2;
    for (uint32_t i = 0;; ++i) {
        if (i == units) return false; // no NUL within the notification
        const char16_t c = static_cast<char16_t>(p[8 + 2 * i] | p[9 + 2 * i] << 8);
        if (c == 0) break;
        text.push_back(c);
    }
    *command = GetU32(p + 4);
    *parameter = std::move(text);
    return true;
}

KOMBytes KOMBuildSelectionNotice(const KOMPenValues& values)
{
    KOMBytes out(8 + kPenFieldsSize, 0);
    PutU32(out, 0, KOM_NOTICE_SELECTION_PROPERTIES);
    PutU32(out, 4, values.mask);
    PutPen(out, 8, values);
    return out;
}

bool KOMReadSelectionNotice(const void* data, uint32_t size, KOMPenValues* out)
{
    if (data == nullptr || size < 8 + kPenFieldsSize) return false;
    const uint8_t* p = Bytes(data);
    if (GetU32(p) != KOM_NOTICE_SELECTION_PROPERTIES) return false;
    out->mask = GetU32(p + 4);
    GetPen(p + 8, out);
    return true;
}

bool KOMReadNoticeKind(const void* data, uint32_t size, uint32_t* kind)
{
    return KOMReadU32(data, size, kind);
}
