#include "KCETaskStore.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kpl/text.h"

namespace {

constexpr uint32_t kDateTimeSize = 16;

void PutU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
void PutU32(uint8_t* at, uint32_t value)
{
    PutU16(at, static_cast<uint16_t>(value));
    PutU16(at + 2, static_cast<uint16_t>(value >> 16));
}
uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t GetU32(const uint8_t* at) { return GetU16(at) | static_cast<uint32_t>(GetU16(at + 2)) << 16; }

std::string EncodeGuid(const GUID& id)
{
    std::string bytes(16, '\0');
    auto* at = reinterpret_cast<uint8_t*>(bytes.data());
    PutU32(at, id.Data1);
    PutU16(at + 4, id.Data2);
    PutU16(at + 6, id.Data3);
    std::memcpy(at + 8, id.Data4, 8);
    return bytes;
}

std::string EncodeDateTime(const KOS_DATETIME& d)
{
    std::string bytes(kDateTimeSize, '\0');
    const uint16_t fields[8] = {d.year, d.month, d.dayOfWeek, d.day, d.hour, d.minute, d.second, d.millisecond};
    for (int i = 0; i < 8; ++i) PutU16(reinterpret_cast<uint8_t*>(bytes.data()) + 2 * i, fields[i]);
    return bytes;
}

KOS_DATETIME DecodeDateTime(const uint8_t* at)
{
    return {GetU16(at),      GetU16(at + 2),  GetU16(at + 4),  GetU16(at + 6),
            GetU16(at + 8),  GetU16(at + 10), GetU16(at + 12), GetU16(at + 14)};
}

std::string EncodeText(const std::u16string& text)
{
    std::string bytes(2 * (text.size() + 1), '\0');
    for (size_t i = 0; i < text.size(); ++i) PutU16(reinterpret_cast<uint8_t*>(bytes.data()) + 2 * i, text[i]);
    return bytes;
}

std::string EncodeI32(int32_t value)
{
    std::string bytes(4, '\0');
    PutU32(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(value));
    return bytes;
}

// The stored bytes of `name`, when the value exists.
bool ReadValue(KOSRegistry* registry, const char16_t* name, std::string& out)
{
    KDKPtr<KOSObject> object;
    KDKPtr<KOSData> data;
    if (!registry->GetValue(name, &object) || !object.IsValid() ||
        !object->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
        return false;
    const auto* bytes = static_cast<const char*>(data->GetBuffer());
    out.assign(bytes != nullptr ? bytes : "", bytes != nullptr ? data->GetSize() : 0);
    return true;
}

bool LeapYear(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
uint32_t DaysInMonth(uint32_t year, uint32_t month)
{
    static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

std::u16string KCETaskKeyName(const GUID& id)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "0x%08X-0x%04X-0x%04X-0x%02X-0x%02X-0x%02X-0x%02X-0x%02X-0x%02X-0x%02X-0x%02X", id.Data1,
                  id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4],
                  id.Data4[5], id.Data4[6], id.Data4[7]);
    return kpl::FromUtf8(text);
}

int32_t KCEClampUnit(int32_t type, int32_t unit)
{
    static constexpr int32_t kLargest[] = {0, 1, 11, 6, 20, 11, 5}; // by type; 0: none
    if (type < KCE_RECUR_STARTUP || type > KCE_RECUR_YEARLY) return 1;
    return unit >= 1 && unit <= kLargest[type] ? unit : 1;
}

void KCELoadTaskValues(KOSRegistry* registry, KCETaskRecord& record)
{
    std::string bytes;
    auto fixed = [&](const char16_t* name, size_t width) {
        return ReadValue(registry, name, bytes) && bytes.size() >= width;
    };
    auto text = [&](const char16_t* name, std::u16string& out) {
        if (!ReadValue(registry, name, bytes)) return;
        out.clear();
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t unit = GetU16(reinterpret_cast<const uint8_t*>(bytes.data()) + i);
            if (unit == 0) break;
            out.push_back(unit);
        }
    };
    auto at = [&] { return reinterpret_cast<const uint8_t*>(bytes.data()); };
    if (fixed(u"Guid", 16)) {
        record.id.Data1 = GetU32(at());
        record.id.Data2 = GetU16(at() + 4);
        record.id.Data3 = GetU16(at() + 6);
        std::memcpy(record.id.Data4, at() + 8, 8);
    }
    text(u"Name", record.name);
    text(u"Description", record.description);
    if (fixed(u"Recur Type", 4)) record.type = static_cast<int32_t>(GetU32(at()));
    if (fixed(u"Recur Unit", 4)) record.unit = static_cast<int32_t>(GetU32(at()));
    if (fixed(u"Start Time", kDateTimeSize)) record.start = DecodeDateTime(at());
    if (fixed(u"Run Time", kDateTimeSize)) record.lastRun = DecodeDateTime(at());
    if (fixed(u"Activity", 1)) record.active = at()[0] != 0;
    if (fixed(u"First Time", 1)) record.firstTime = at()[0] != 0;
}

bool KCESaveTaskValues(KOSRegistry* registry, const KCETaskRecord& record)
{
    const std::string bytes[] = {EncodeGuid(record.id),
                                 EncodeText(record.name),
                                 EncodeText(record.description),
                                 EncodeI32(record.type),
                                 EncodeI32(record.unit),
                                 EncodeDateTime(record.start),
                                 EncodeDateTime(record.lastRun),
                                 std::string(1, record.active ? '\1' : '\0'),
                                 std::string(1, record.firstTime ? '\1' : '\0')};
    static constexpr const char16_t* kNames[] = {u"Guid",       u"Name",     u"Description",
                                                 u"Recur Type", u"Recur Unit", u"Start Time",
                                                 u"Run Time",   u"Activity", u"First Time"};
    static_assert(std::size(kNames) == std::size(bytes));
    KDKPtr<KOSData> values[std::size(kNames)];
    KOSData* raw[std::size(kNames)] = {};
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (!KDKObjectFactory.IsValid() ||
            !KDKObjectFactory->CreateData(bytes[i].data(), static_cast<uint32_t>(bytes[i].size()), true, &values[i]) ||
            !values[i].IsValid())
            return false;
        raw[i] = values[i].Get();
    }
    return registry->SetValues(static_cast<uint32_t>(std::size(kNames)), kNames, raw);
}

KOS_DATETIME KCECarryDateTime(const KOS_DATETIME& dateTime)
{
    KOS_DATETIME d = dateTime;
    if (d.month == 0 || d.day == 0) return d;
    uint64_t minute = d.minute + d.second / 60u;
    d.second %= 60u;
    uint64_t hour = d.hour + minute / 60u;
    d.minute = static_cast<uint16_t>(minute % 60u);
    uint64_t day = d.day + hour / 24u;
    d.hour = static_cast<uint16_t>(hour % 24u);
    uint64_t year = d.year + (d.month - 1u) / 12u;
    uint32_t month = (d.month - 1u) % 12u + 1u;
    while (year <= 0xFFFF && day > DaysInMonth(static_cast<uint32_t>(year), month)) {
        day -= DaysInMonth(static_cast<uint32_t>(year), month);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    if (year > 0xFFFF) return KOS_DATETIME{}; // beyond the record: names no time
    d.year = static_cast<uint16_t>(year);
    d.month = static_cast<uint16_t>(month);
    d.day = static_cast<uint16_t>(day);
    return d;
}
