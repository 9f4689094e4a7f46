// The vote pad protocol's contract with the device source: a protocol object per vote base unit,
// and the command and event blocks they exchange. Every block is u32 words in host order: the
// code, the block's size in bytes, then the words below.
//
// Command blocks (KBSVoteProtocol::SendCommand; the caller's):
//   0xFF000001 | 12 | value                       the unit's handset base
//   0xFF000002 | 8                                restart: stop, resend the handset states, choose a channel
//   0xFF010001 | 16 (n + 1) | flags | n | n x (question type, question id, answer count, 0)
//   0xFF010002 | 8                                stop the assessment
//   0xFF010003 | 12 n + 12 | n | n x (handset, state word, value)
// Event blocks (KBSVoteProtocol::ReadEvent; given back with FreeEvent):
//   0x10001 | 8                                   the unit started voting
//   0x10002 | 8                                   the unit stopped voting
//   0x10003 | 16 n + 12 | n | n x (handset, question id, answer bits, time)
//   0x80000 | 12 | 0                              the link failed
#pragma once

#include <cstdint>

#include "kbs/KBSDeviceSource.h"
#include "kos/KOSCollections.h"
#include "kvd/KVDDevice.h"

KOS_DEFINE_ID(IID_KBSVoteProtocol, "{27C3D83B-D6CC-4596-91E4-B207E401A3A9}");

inline constexpr uint32_t KBS_VOTE_SET_OPTION = 0xFF000001;
inline constexpr uint32_t KBS_VOTE_RESTART = 0xFF000002;
inline constexpr uint32_t KBS_VOTE_START_ASSESSMENT = 0xFF010001;
inline constexpr uint32_t KBS_VOTE_STOP_ASSESSMENT = 0xFF010002;
inline constexpr uint32_t KBS_VOTE_UPDATE_FEEDBACK = 0xFF010003;

inline constexpr uint32_t KBS_VOTE_EVENT_STARTED = 0x10001;
inline constexpr uint32_t KBS_VOTE_EVENT_STOPPED = 0x10002;
inline constexpr uint32_t KBS_VOTE_EVENT_RESPONSES = 0x10003;
inline constexpr uint32_t KBS_VOTE_EVENT_LINK_LOST = 0x80000;

class KBSVoteProtocol : public KOSInterface {
public:
    // Identifies the unit on the open link. `firmware` receives a list (one reference) of 16-byte
    // data objects: version a, b, c, 0 as u32 each.
    virtual bool Setup(KBSConnection* link, uint32_t* unitCode, uint32_t* deviceId, KOSList** firmware,
                       KVD_DEVICE_INFO* info) = 0;
    virtual bool Close() = 0;
    // The code of the event block handed out in `block`, or 0 (block null) when there is none.
    // Only the device thread calls it.
    virtual uint32_t ReadEvent(uint32_t** block) = 0;
    virtual void FreeEvent(uint32_t* block) = 0;
    // Safe from several threads at once: the frames of two commands never interleave.
    virtual bool SendCommand(const uint32_t* block) = 0;
};
