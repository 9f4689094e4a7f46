#include "KBSStoredInk.h"

#include "KBSBarFormat.h"

namespace {

constexpr int32_t kMaxJump = 1000;

int32_t SignExtend17(uint32_t v) { return (v & 0x10000u) != 0 ? static_cast<int32_t>(v) - 0x20000 : static_cast<int32_t>(v); }

} // namespace

KBSStoredInkDecoder::KBSStoredInkDecoder(const std::array<int32_t, 14>& buttons, int32_t pen, Hooks hooks)
    : m_buttons(buttons), m_hooks(std::move(hooks)), m_pen(pen)
{
}

bool KBSStoredInkDecoder::Bits(uint32_t count, uint32_t* out)
{
    if (m_bit + count > static_cast<uint64_t>(m_length) * 8) return false;
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i, ++m_bit) v = v << 1 | ((m_data[m_bit >> 3] >> (7 - (m_bit & 7))) & 1u);
    *out = v;
    return true;
}

void KBSStoredInkDecoder::AddPoint(int32_t x, int32_t y)
{
    for (;;) {
        if (!m_stroke) return;
        std::vector<KBSInkPoint>& points = *m_stroke;
        if (points.empty() && m_predictor != 0) return;
        if (m_predictor == 0) {
            m_predicted = {x, y};
            m_previousDelta = {0, 0};
            m_predictor = 1;
            points.push_back({x, y});
            return;
        }
        const int32_t dx = x - points.back().x;
        const int32_t dy = y - points.back().y;
        if (dx < -kMaxJump || dx > kMaxJump || dy < -kMaxJump || dy > kMaxJump) {
            points.pop_back();
            m_predictor = 0;
            continue;
        }
        if (m_predictor == 1) {
            m_predicted = {x + dx, y + dy};
            m_predictor = 2;
        } else {
            m_predicted = {x + 2 * dx - m_previousDelta.x, y + 2 * dy - m_previousDelta.y};
        }
        m_previousDelta = {dx, dy};
        points.push_back({x, y});
        return;
    }
}

void KBSStoredInkDecoder::EndStroke()
{
    if (!m_stroke) return;
    if (!m_stroke->empty()) {
        m_lastButton = -1;
        if (m_hooks.stroke) m_hooks.stroke(m_pen, *m_stroke);
    }
    m_stroke.reset();
}

bool KBSStoredInkDecoder::Token()
{
    uint32_t v = 0, w = 0;
    if (!Bits(5, &v)) return false;
    if (v <= 24) {
        Step(static_cast<int32_t>(v / 5) - 2, static_cast<int32_t>(v % 5) - 2);
        return true;
    }
    switch (v) {
    case 25:
        if (!Bits(10, &w)) return false;
        Step(static_cast<int32_t>(w / 32) - 15, static_cast<int32_t>(w % 32) - 15);
        return true;
    case 26:
        if (!Bits(15, &w)) return false;
        Step(static_cast<int32_t>(w / 181) - 90, static_cast<int32_t>(w % 181) - 90);
        return true;
    case 27:
        if (!Bits(20, &w)) return false;
        Step(static_cast<int32_t>(w / 1024) - 511, static_cast<int32_t>(w % 1024) - 511);
        return true;
    case 28: {
        uint32_t reset = 0, x = 0, y = 0;
        if (!Bits(1, &reset) || !Bits(17, &x) || !Bits(17, &y)) return false;
        if (reset != 0) m_predictor = 0;
        AddPoint(SignExtend17(x), SignExtend17(y));
        return true;
    }
    case 29:
        // The stroke ends; a pen change opens the next one.
        EndStroke();
        return true;
    case 30: return true;
    default: break;
    }
    uint32_t e = 0;
    if (!Bits(5, &e)) return false;
    switch (e) {
    case 0: {
        if (!Bits(16, &w)) return false;
        int32_t candidate = -1;
        for (int i = 0; i < 14; ++i)
            if ((w >> i & 1u) != 0 && (m_buttonState >> i & 1u) == 0) candidate = m_buttons[i];
        m_buttonState = static_cast<uint16_t>(w);
        if ((candidate == 0 || candidate == 1) && candidate != m_lastButton) {
            if (m_hooks.button) m_hooks.button(candidate);
            m_lastButton = candidate;
        }
        return true;
    }
    case 2:
        if (!Bits(16, &w)) return false;
        m_stroke.reset();
        m_pen = KBSPenFromByte(w & 0xFF).pen;
        if (m_pen >= 0) m_stroke.emplace();
        return true;
    case 3: return Bits(8, &w);
    case 31:
        m_bit = (m_bit + 7) & ~uint64_t{7};
        return true;
    default: return true;
    }
}

bool KBSStoredInkDecoder::Decode(const uint8_t* data, uint32_t length)
{
    m_data = data;
    m_length = length;
    m_bit = 0;
    uint32_t reported = 0;
    bool ok = true;
    while (length > 0 && ok) {
        ok = Token();
        const auto position = static_cast<uint32_t>(m_bit >> 3);
        if (position >= reported + 16) {
            reported = position;
            if (m_hooks.progress && m_hooks.progress(position)) break;
        }
        if (position >= length) break;
    }
    m_stroke.reset();
    return ok;
}
