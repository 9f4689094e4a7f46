#include "KNSAdvertisement.h"

#include <algorithm>
#include <cstring>

namespace {

void PutBig(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

uint32_t GetBig(const uint8_t* at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
    return value;
}

constexpr size_t kNameOffset = 28;
constexpr size_t kSizeOffset = 540;

} // namespace

std::vector<uint8_t> KNSEncodeAdvertisement(const GUID& serviceId, uint32_t instance, std::u16string_view name,
                                            const void* payload, uint32_t payloadSize)
{
    if (payload == nullptr) payloadSize = 0;
    std::vector<uint8_t> out(KNS_ADVERTISEMENT_HEADER + (payloadSize > 0 ? payloadSize : 1), 0);
    PutBig(out, 0, KNS_ADVERTISEMENT_FORMAT, 4);
    PutBig(out, 4, out.size(), 4);
    PutBig(out, 8, serviceId.Data1, 4);
    PutBig(out, 12, serviceId.Data2, 2);
    PutBig(out, 14, serviceId.Data3, 2);
    std::memcpy(out.data() + 16, serviceId.Data4, 8);
    PutBig(out, 24, instance, 4);
    const size_t units = std::min(name.size(), KNS_ADVERTISEMENT_NAME_UNITS - 1);
    for (size_t i = 0; i < units && name[i] != 0; ++i) PutBig(out, kNameOffset + 2 * i, name[i], 2);
    PutBig(out, kSizeOffset, payloadSize, 4);
    if (payloadSize > 0) std::memcpy(out.data() + KNS_ADVERTISEMENT_HEADER, payload, payloadSize);
    return out;
}

bool KNSDecodeAdvertisement(const uint8_t* bytes, size_t size, KNSAdvertisement& out)
{
    if (bytes == nullptr || size < KNS_ADVERTISEMENT_HEADER + 1) return false;
    if (GetBig(bytes, 4) != KNS_ADVERTISEMENT_FORMAT || GetBig(bytes + 4, 4) != size) return false;
    const uint32_t n = GetBig(bytes + kSizeOffset, 4);
    if (n > 0 ? size - KNS_ADVERTISEMENT_HEADER != n : size != KNS_ADVERTISEMENT_HEADER + 1 || bytes[544] != 0)
        return false;
    std::u16string name;
    size_t i = 0;
    for (; i < KNS_ADVERTISEMENT_NAME_UNITS; ++i) {
        const char16_t unit = static_cast<char16_t>(GetBig(bytes + kNameOffset + 2 * i, 2));
        if (unit == 0) break;
        name.push_back(unit);
    }
    if (i == KNS_ADVERTISEMENT_NAME_UNITS || name.empty()) return false;
    out.serviceId.Data1 = GetBig(bytes + 8, 4);
    out.serviceId.Data2 = static_cast<uint16_t>(GetBig(bytes + 12, 2));
    out.serviceId.Data3 = static_cast<uint16_t>(GetBig(bytes + 14, 2));
    std::memcpy(out.serviceId.Data4, bytes + 16, 8);
    out.instance = GetBig(bytes + 24, 4);
    out.name = std::move(name);
    out.payload.assign(bytes + KNS_ADVERTISEMENT_HEADER, bytes + KNS_ADVERTISEMENT_HEADER + n);
    return true;
}
