// The notification record of the message object "KVMManager": a vote event as 40 little-endian
// bytes naming the rows of its objects by id, so that another process can find its own objects.
#pragma once

#include <array>
#include <cstdint>

#include "kos/KOSSystem.h"

inline constexpr uint32_t KVM_NOTIFICATION_SIZE = 40;

// Which rows a record names.
enum KVMNotificationKind : int32_t {
    KVM_KIND_NONE = -1,
    KVM_KIND_CLASS = 0,           // class
    KVM_KIND_STUDENT = 1,         // student
    KVM_KIND_ATTENDANCE = 2,      // student, class, date
    KVM_KIND_CLASS_STUDENT = 3,   // class, student
    KVM_KIND_SESSION = 4,         // session (-1 when none)
    KVM_KIND_SESSION_STUDENT = 5, // session, student
    KVM_KIND_QUESTION = 6,        // session, question
    KVM_KIND_RESPONSE = 7,        // session, question, student
};

struct KVM_NOTIFICATION {
    uint32_t group = 0;
    uint32_t code = 0;
    int32_t kind = KVM_KIND_NONE;
    int32_t ids[3] = {-1, -1, -1};
    KOS_DATETIME date{};
};

// The kind of the vote event (group, code); KVM_KIND_NONE for codes outside the family's table.
int32_t KVMNotificationKindOf(uint32_t group, uint32_t code);

std::array<uint8_t, KVM_NOTIFICATION_SIZE> KVMEncodeNotification(const KVM_NOTIFICATION& record);
// False for a record of any size but 40 bytes.
bool KVMDecodeNotification(const void* data, uint32_t size, KVM_NOTIFICATION& out);
