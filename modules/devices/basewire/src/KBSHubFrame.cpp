#include "KBSHubFrame.h"

#include <algorithm>

KBSFrameBody KBSComposeBody(uint16_t destination, uint8_t group, uint8_t id, const uint8_t* payload, uint32_t length)
{
    KBSFrameBody body{};
    length = std::min(length, KBS_FRAME_MAX_PAYLOAD);
    KBSPutFrameWord(body.data(), 5, destination);
    body[9] = group;
    body[10] = id;
    body[11] = static_cast<uint8_t>(length);
    if (length > 0) std::copy_n(payload, length, body.begin() + 12);
    return body;
}

KBSMessage::KBSMessage(uint16_t source, const KBSFrameBody& body, uint16_t pan, bool framePending)
{
    std::copy(body.begin(), body.end(), m_frame.begin());
    KBSPutFrameWord(m_frame.data(), 3, pan);
    KBSPutFrameWord(m_frame.data(), 7, source);
    const uint32_t n = std::min<uint32_t>(m_frame[11], KBS_FRAME_MAX_PAYLOAD);
    uint8_t check = 0;
    for (uint32_t i = 9; i < 12 + n; ++i) check ^= m_frame[i];
    m_frame[12 + n] = check;
    m_frame[1] = 0x88;
    m_frame[0] = framePending ? 0x71 : 0x61;
}

bool KBSMessage::ValidateChecksum(const uint8_t* frame)
{
    const uint32_t n = frame[11];
    if (n > KBS_FRAME_MAX_PAYLOAD) return false; // payload and checksum cannot fit: never read past 128
    uint8_t check = 0;
    for (uint32_t i = 9; i < 12 + n; ++i) check ^= frame[i];
    return check == frame[12 + n];
}
