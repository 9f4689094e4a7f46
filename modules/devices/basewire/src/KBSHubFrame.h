// Hub radio frames: 128 bytes on the link, all multi-byte fields little-endian.
//
// offset width field
//   0     1    frame control, low byte: 0x61, or 0x71 with "frame pending" (0x10)
//   1     1    frame control, high byte: 0x88
//   2     1    sequence number
//   3     2    destination PAN id
//   5     2    destination short address
//   7     2    source short address
//   9     1    command group
//  10     1    message id
//  11     1    payload length N (at most 115)
//  12     N    payload
//  12+N   1    checksum: XOR of the N+3 bytes at offsets 9 to 11+N
//  13+N   ...  zero
// A frame body is the whole frame as code that composes or reads a message handles it: a payload
// of 115 bytes reaches offset 126, and its checksum 127.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t KBS_FRAME_SIZE = 128;
inline constexpr uint32_t KBS_FRAME_BODY = KBS_FRAME_SIZE;
inline constexpr uint32_t KBS_FRAME_MAX_PAYLOAD = 115;

using KBSFrameBody = std::array<uint8_t, KBS_FRAME_BODY>;

inline uint16_t KBSFrameWord(const uint8_t* frame, uint32_t offset)
{
    return static_cast<uint16_t>(frame[offset] | (frame[offset + 1] << 8));
}

inline void KBSPutFrameWord(uint8_t* frame, uint32_t offset, uint16_t value)
{
    frame[offset] = static_cast<uint8_t>(value);
    frame[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// A zeroed body to `destination` with group, id and payload (cut to 115 bytes).
KBSFrameBody KBSComposeBody(uint16_t destination, uint8_t group, uint8_t id, const uint8_t* payload, uint32_t length);

// KBSMessage: one frame to send, built from a body (Part of the send side).
class KBSMessage {
public:
    // Copies the body, stamps PAN id and source, the checksum and the frame control.
    KBSMessage(uint16_t source, const KBSFrameBody& body, uint16_t pan, bool framePending);
    uint8_t* Frame() { return m_frame.data(); }
    const uint8_t* Frame() const { return m_frame.data(); }
    void SetSequence(uint8_t sequence) { m_frame[2] = sequence; }

    // Whether the length byte fits the frame and the checksum matches.
    static bool ValidateChecksum(const uint8_t* frame);

private:
    std::array<uint8_t, KBS_FRAME_SIZE> m_frame{};
};
