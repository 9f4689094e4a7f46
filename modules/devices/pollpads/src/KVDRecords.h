// The byte records in which vote devices travel over the message bus. All little-endian.
//
// Text, question form: u32 n, then n UTF-16 units ending in a zero (n = 0: no text).
// Text, feedback form: u32 n, then n UTF-16 units without a terminator.
// Image: u8 present (0 or 1); when 1 a PNG image follows (signature, chunks, IEND), read back by
//   the graphics module's PNG reader from a stream of exactly the image's bytes.
// Question: u32 type | u32 id | text | u32 count, count texts (answers) | the same answer list
//   again (the reader keeps the second) | u32 count, count images | image (the question's).
// Assessment (KVD_ASSESSMENT_BLOB): u32 flags | u32 n | n questions.
// Feedback list (KVD_FEEDBACK_BLOB): u32 n | n times: u32 handset, u32 state, u32 value, text
//   (feedback form).
// Notification (KVD_NOTIFICATION):
//   0 u32 group | 4 u32 code | 8 u32 UID of the device
//   responses only: 12 u32 question id | 16 u32 handset | 20 u32 time | 24 u32 n |
//   28 n u32 answer words | 28 + 4n the text, UTF-16 with its terminating zero, when there is one.
// Device list (KVD_DEVICE_LIST): 0 u32 n | 4 + 8i u32 unit code | 8 + 8i u32 device id.
//
// Every reader checks a count against the bytes left before it reads or allocates: a record whose
// counts do not fit its size is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kos/KOSIO.h"
#include "kvd/KVDDevice.h"

// A readable and writable memory stream, holding `size` bytes from `bytes` and positioned at 0.
KDKPtr<KOSIO> KVDMemoryStream(const void* bytes = nullptr, uint32_t size = 0);
// Every byte of the stream.
std::vector<uint8_t> KVDStreamBytes(KOSIO* stream);

bool KVDWriteAssessment(KOSIO* stream, KVDAssessment* assessment);
// Reads the flags, then questions into `assessment` (its list emptied first). The questions read
// before a failure stay; false when any part failed.
bool KVDReadAssessment(KOSIO* stream, KVDAssessment* assessment);

// `feedback` holds KVDFeedback objects; anything else fails the writing.
bool KVDWriteFeedbackList(KOSIO* stream, KOSCollection* feedback);
// A new list of new feedback objects; nothing (false) when any entry fails.
bool KVDReadFeedbackList(KOSIO* stream, KOSList** out);

struct KVDNotification {
    uint32_t group = 0;
    uint32_t code = 0;
    uint32_t uid = 0;
    // Responses only.
    uint32_t questionId = 0;
    uint32_t handset = 0;
    uint32_t time = 0;
    std::vector<uint32_t> answers;
    std::optional<std::u16string> text;
};

inline constexpr uint32_t KVD_NOTIFICATION_HEADER = 12;
inline constexpr uint32_t KVD_NOTIFICATION_RESPONSE = 28;

// The record of a device event: `response` only for group 2 code 2 (a response record).
std::vector<uint8_t> KVDMakeNotification(uint32_t group, uint32_t code, uint32_t uid, KVDResponse* response);
// False for a record too short for its fields or its answer count.
bool KVDReadNotification(const void* data, uint32_t size, KVDNotification& out);

struct KVD_MSGBUS_DEVICE {
    uint32_t unitCode;
    uint32_t deviceId;
    bool operator==(const KVD_MSGBUS_DEVICE&) const = default;
};

std::vector<uint8_t> KVDMakeDeviceList(const std::vector<KVD_MSGBUS_DEVICE>& devices);
// False when the record is shorter than its count says.
bool KVDReadDeviceList(const void* data, uint32_t size, std::vector<KVD_MSGBUS_DEVICE>& out);
