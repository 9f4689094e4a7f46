#include "KVMNotification.h"

#include <cstring>

#include "kvm/KVMModel.h"

int32_t KVMNotificationKindOf(uint32_t group, uint32_t code)
{
    switch (group) {
    case KVM_GROUP_MANAGER:
        if (code <= KVM_CLASS_DELETED) return KVM_KIND_CLASS;
        if (code <= KVM_STUDENT_DELETED) return KVM_KIND_STUDENT;
        return KVM_KIND_NONE;
    case KVM_GROUP_CLASS:
        if (code == KVM_CLASS_NAME) return KVM_KIND_CLASS;
        if (code <= KVM_CLASS_HANDSET) return KVM_KIND_CLASS_STUDENT;
        if (code <= KVM_CLASS_SESSION_DELETED) return KVM_KIND_SESSION;
        return KVM_KIND_NONE;
    case KVM_GROUP_STUDENT: return code == KVM_STUDENT_ATTENDANCE ? KVM_KIND_ATTENDANCE : KVM_KIND_STUDENT;
    case KVM_GROUP_SESSION:
        if (code == KVM_SESSION_SCORE) return KVM_KIND_SESSION_STUDENT;
        if (code == KVM_SESSION_QUESTION_CREATED || code == KVM_SESSION_QUESTION_DELETED) return KVM_KIND_QUESTION;
        return KVM_KIND_SESSION;
    case KVM_GROUP_QUESTION: return code == KVM_QUESTION_RESPONSE ? KVM_KIND_RESPONSE : KVM_KIND_QUESTION;
    default: return KVM_KIND_NONE;
    }
}

namespace {

void Put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t Get32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

} // namespace

std::array<uint8_t, KVM_NOTIFICATION_SIZE> KVMEncodeNotification(const KVM_NOTIFICATION& record)
{
    std::array<uint8_t, KVM_NOTIFICATION_SIZE> bytes{};
    Put32(&bytes[0], record.group);
    Put32(&bytes[4], record.code);
    Put32(&bytes[8], static_cast<uint32_t>(record.kind));
    for (int i = 0; i < 3; ++i) Put32(&bytes[12 + 4 * i], static_cast<uint32_t>(record.ids[i]));
    const uint16_t fields[8] = {record.date.year,   record.date.month,  record.date.dayOfWeek, record.date.day,
                                record.date.hour,   record.date.minute, record.date.second,    record.date.millisecond};
    for (int i = 0; i < 8; ++i) {
        bytes[24 + 2 * i] = static_cast<uint8_t>(fields[i]);
        bytes[25 + 2 * i] = static_cast<uint8_t>(fields[i] >> 8);
    }
    return bytes;
}

bool KVMDecodeNotification(const void* data, uint32_t size, KVM_NOTIFICATION& out)
{
    if (data == nullptr || size != KVM_NOTIFICATION_SIZE) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.group = Get32(bytes);
    out.code = Get32(bytes + 4);
    out.kind = static_cast<int32_t>(Get32(bytes + 8));
    for (int i = 0; i < 3; ++i) out.ids[i] = static_cast<int32_t>(Get32(bytes + 12 + 4 * i));
    uint16_t fields[8];
    for (int i = 0; i < 8; ++i) fields[i] = static_cast<uint16_t>(bytes[24 + 2 * i] | bytes[25 + 2 * i] << 8);
    out.date = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
    return true;
}
