#include "KISBusValues.h"

#include <cstring>

namespace {

void PutU32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
    return v;
}

} // namespace

uint32_t KISValueSize(uint32_t id)
{
    switch (id) {
    case KIS_VALUE_FLAGS:
    case KIS_VALUE_SCALE:
    case KIS_VALUE_MONITOR: return 4;
    case KIS_VALUE_CLICK_COMMAND: return 1;
    case KIS_VALUE_DEVICE: return 12;
    default: return 0;
    }
}

std::vector<uint8_t> KISEncodeValue(uint32_t id, const KISBusState& state)
{
    std::vector<uint8_t> out(KISValueSize(id));
    switch (id) {
    case KIS_VALUE_FLAGS: PutU32(out.data(), state.flags); break;
    case KIS_VALUE_CLICK_COMMAND: out[0] = state.clickCommand; break;
    case KIS_VALUE_SCALE: {
        uint32_t bits = 0;
        std::memcpy(&bits, &state.scale, 4);
        PutU32(out.data(), bits);
        break;
    }
    case KIS_VALUE_DEVICE:
        for (int i = 0; i < 3; ++i) PutU32(out.data() + 4 * i, static_cast<uint32_t>(state.device[i]));
        break;
    case KIS_VALUE_MONITOR: PutU32(out.data(), static_cast<uint32_t>(state.monitor)); break;
    default: break;
    }
    return out;
}

bool KISDecodeValue(uint32_t id, const void* data, uint32_t size, KISBusState& state)
{
    const uint32_t expected = KISValueSize(id);
    if (expected == 0 || size != expected || data == nullptr) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (id) {
    case KIS_VALUE_FLAGS: state.flags = GetU32(bytes); break;
    case KIS_VALUE_CLICK_COMMAND: state.clickCommand = bytes[0]; break;
    case KIS_VALUE_SCALE: {
        const uint32_t bits = GetU32(bytes);
        std::memcpy(&state.scale, &bits, 4);
        break;
    }
    case KIS_VALUE_DEVICE:
        for (int i = 0; i < 3; ++i) state.device[i] = static_cast<int32_t>(GetU32(bytes + 4 * i));
        break;
    case KIS_VALUE_MONITOR: state.monitor = static_cast<int32_t>(GetU32(bytes)); break;
    default: return false;
    }
    return true;
}

std::array<uint8_t, 4> KISEncodeNotification(uint32_t selector, uint32_t group, uint32_t code)
{
    std::array<uint8_t, 4> out{};
    PutU32(out.data(), (selector & 0xFFF) << 16 | (group & 0xFF) << 8 | (code & 0xFF));
    return out;
}

bool KISDecodeNotification(const void* data, uint32_t size, uint32_t* selector, uint32_t* group, uint32_t* code)
{
    if (data == nullptr || size != 4) return false;
    const uint32_t v = GetU32(static_cast<const uint8_t*>(data));
    if ((v >> 28) != 0) return false;
    *selector = (v >> 16) & 0xFFF;
    *group = (v >> 8) & 0xFF;
    *code = v & 0xFF;
    return true;
}
