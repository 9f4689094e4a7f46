// The decoder of the ink a capture bar stores while no computer is attached.
//
// The stored bytes are a bit stream, read most significant bit first, of tokens that start with
// 5 bits v:
// | v | meaning | further bits |
// |---|---|---|
// | 0..24 | small step: dx = v / 5 - 2, dy = v mod 5 - 2 | 0 |
// | 25 | step w: dx = w / 32 - 15, dy = w mod 32 - 15 | 10 |
// | 26 | step w: dx = w / 181 - 90, dy = w mod 181 - 90 | 15 |
// | 27 | step w: dx = w / 1024 - 511, dy = w mod 1024 - 511 | 20 |
// | 28 | absolute point: reset flag (1), x (17), y (17), two's complement | 35 |
// | 29 | end of stroke | 0 |
// | 30 | nothing | 0 |
// | 31 | escape e (5): 0 buttons (16), 2 pen change (16), 3 skipped (8), 31 byte alignment | 5.. |
// A step adds its delta to the predicted point. A token that would run past the last byte ends
// the decoding as failed; strokes ended before it have been reported.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct KBSInkPoint {
    int32_t x;
    int32_t y;
};

class KBSStoredInkDecoder {
public:
    struct Hooks {
        // A stroke that ended with at least one point, drawn with `pen` (-1: none).
        std::function<void(int32_t pen, std::vector<KBSInkPoint>& points)> stroke;
        // A stored button press of command 0 or 1 that differs from the last one reported.
        std::function<void(int32_t command)> button;
        // Decoding progress, at least every 16 bytes; answers true to stop (cancelled).
        std::function<bool(uint32_t position)> progress;
    };

    // `buttons`: the 14 command codes of the bar's buttons; `pen`: the pen down before the stream
    // (no stroke is open until the stream changes the pen).
    KBSStoredInkDecoder(const std::array<int32_t, 14>& buttons, int32_t pen, Hooks hooks);

    // Decodes the whole stream; false when a token could not be completed.
    bool Decode(const uint8_t* data, uint32_t length);

    // Exposed for tests: the predicted point after the last token.
    KBSInkPoint Predicted() const { return m_predicted; }
    const std::optional<std::vector<KBSInkPoint>>& Stroke() const { return m_stroke; }

private:
    bool Bits(uint32_t count, uint32_t* out);
    bool Token();
    void AddPoint(int32_t x, int32_t y);
    void Step(int32_t dx, int32_t dy) { AddPoint(m_predicted.x + dx, m_predicted.y + dy); }
    void EndStroke();

    const uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
    uint64_t m_bit = 0;
    std::array<int32_t, 14> m_buttons;
    Hooks m_hooks;
    int32_t m_pen;
    std::optional<std::vector<KBSInkPoint>> m_stroke;
    KBSInkPoint m_predicted{0, 0};
    KBSInkPoint m_previousDelta{0, 0};
    int m_predictor = 0;
    uint16_t m_buttonState = 0;
    int32_t m_lastButton = -1;
};
