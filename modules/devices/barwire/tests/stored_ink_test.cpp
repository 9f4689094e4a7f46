// The stored-ink decoder: steps, absolute points, the predictor, pen changes, buttons and
// truncated streams.
#include <gtest/gtest.h>

#include "KBSStoredInk.h"

namespace {

// Builds a bit stream most significant bit first.
class InkWriter {
public:
    InkWriter& Put(uint32_t value, uint32_t bits)
    {
        for (uint32_t i = bits; i-- > 0;) {
            if (m_bit % 8 == 0) m_bytes.push_back(0);
            if ((value >> i & 1) != 0) m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_bit % 8));
            ++m_bit;
        }
        return *this;
    }
    InkWriter& Pen(uint32_t byte) { return Put(31, 5).Put(2, 5).Put(byte, 16); }
    InkWriter& Absolute(int32_t x, int32_t y, bool reset = true)
    {
        return Put(28, 5).Put(reset ? 1 : 0, 1).Put(static_cast<uint32_t>(x) & 0x1FFFF, 17).Put(static_cast<uint32_t>(y) & 0x1FFFF, 17);
    }
    InkWriter& End() { return Put(29, 5); }
    // Pads to a whole byte with escape 31 (alignment).
    std::vector<uint8_t> Bytes()
    {
        if (m_bit % 8 != 0) Put(31, 5).Put(31, 5);
        return m_bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_bit = 0;
};

struct Decoded {
    std::vector<std::pair<int32_t, std::vector<KBSInkPoint>>> strokes;
    std::vector<int32_t> buttons;
    bool ok = false;
};

Decoded Decode(const std::vector<uint8_t>& bytes, std::array<int32_t, 14> table = {})
{
    Decoded d;
    KBSStoredInkDecoder::Hooks hooks;
    hooks.stroke = [&](int32_t pen, std::vector<KBSInkPoint>& points) { d.strokes.emplace_back(pen, points); };
    hooks.button = [&](int32_t command) { d.buttons.push_back(command); };
    KBSStoredInkDecoder decoder(table, -1, hooks);
    d.ok = decoder.Decode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return d;
}

TEST(StoredInk, StepsAddToThePrediction)
{
    struct Case {
        uint32_t token, bits, value;
        int32_t dx, dy;
    } const cases[] = {
        {0, 0, 0, -2, -2},      {12, 0, 0, 0, 0},        {25, 10, 0, -15, -15},
        {26, 15, 181 * 90 + 90, 0, 0}, {27, 20, 1023, -511, 512},
    };
    for (const Case& c : cases) {
        InkWriter w;
        w.Pen(1).Absolute(1000, 2000).Put(c.token, 5);
        if (c.bits != 0) w.Put(c.value, c.bits);
        const Decoded d = Decode(w.End().Bytes());
        ASSERT_TRUE(d.ok) << c.token;
        ASSERT_EQ(d.strokes.size(), 1u);
        const auto& points = d.strokes[0].second;
        ASSERT_EQ(points.size(), 2u) << c.token;
        EXPECT_EQ(d.strokes[0].first, 1);
        EXPECT_EQ(points[1].x, 1000 + c.dx) << c.token;
        EXPECT_EQ(points[1].y, 2000 + c.dy) << c.token;
    }
}

TEST(StoredInk, ThePredictorCarriesTheLastMotion)
{
    // (0,0) then a step of (+2,+2) to (2,2): the next prediction is (4,4); a zero step lands there,
    // and the one after predicts 2*(2,2) - (2,2) more.
    const Decoded d = Decode(InkWriter().Pen(1).Absolute(0, 0).Put(24, 5).Put(12, 5).Put(12, 5).End().Bytes());
    ASSERT_EQ(d.strokes.size(), 1u);
    const auto& p = d.strokes[0].second;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[1].x, 2);
    EXPECT_EQ(p[2].x, 4);
    EXPECT_EQ(p[3].x, 6);
    EXPECT_EQ(p[3].y, 6);
}

TEST(StoredInk, AJumpOverAThousandRestartsThePrediction)
{
    const Decoded d =
        Decode(InkWriter().Pen(1).Absolute(0, 0).Absolute(5000, 0, false).Put(24, 5).Put(24, 5).End().Bytes());
    ASSERT_EQ(d.strokes.size(), 1u);
    const auto& p = d.strokes[0].second;
    // The jump replaced the first point; the next step counts from the new point alone.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].x, 5000);
    EXPECT_EQ(p[1].x, 5002);
    EXPECT_EQ(p[2].x, 5006);
}

TEST(StoredInk, PensButtonsAndTruncation)
{
    // A one-point stroke is reported (the caller casts nothing for it); pen byte 25 opens no
    // stroke, so its points go nowhere; negative absolute coordinates are two's complement.
    Decoded d = Decode(InkWriter().Pen(16).Absolute(-3, -4).End().Pen(25).Absolute(1, 1).End().Bytes());
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.strokes.size(), 1u);
    EXPECT_EQ(d.strokes[0].first, 0);
    EXPECT_EQ(d.strokes[0].second[0].x, -3);
    EXPECT_EQ(d.strokes[0].second[0].y, -4);

    // Buttons: button 2 (command 1) pressed twice in a row reports once; released and pressed
    // after a stroke it reports again.
    std::array<int32_t, 14> table{};
    table[2] = 1;
    d = Decode(InkWriter().Put(31, 5).Put(0, 5).Put(4, 16).Put(31, 5).Put(0, 5).Put(0, 16).Put(31, 5).Put(0, 5).Put(4, 16)
                   .Pen(1).Absolute(0, 0).End().Put(31, 5).Put(0, 5).Put(0, 16).Put(31, 5).Put(0, 5).Put(4, 16).Bytes(),
               table);
    EXPECT_EQ(d.buttons, (std::vector<int32_t>{1, 1}));

    // A token cut off by the end of the data fails the decoding; the stroke before it counts.
    std::vector<uint8_t> bytes = InkWriter().Pen(1).Absolute(0, 0).Put(12, 5).End().Bytes();
    bytes.push_back(0xD8); // 27 (20-bit step) with too few bits left
    d = Decode(bytes);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.strokes.size(), 1u);
}

} // namespace
