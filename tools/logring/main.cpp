// Prints the header of the shared-memory log ring and its unread records, or the last N
// records written. Reading consumes nothing: the counters stay as they are.
//
//   kavra-logring [-s section-name] [-n count]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "KOSLogRing.h"
#include "kpl/handle.h"
#include "kpl/named.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: kavra-logring [-s section-name] [-n count]\n"
                         "  prints the ring's header and its unread records, or the last <count> records\n");
    return 2;
}

std::string FormatTime(int64_t milliseconds)
{
    time_t seconds = static_cast<time_t>(milliseconds / 1000);
    struct tm utc {};
    if (gmtime_r(&seconds, &utc) == nullptr) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds % 1000));
    return text;
}

// The record's text fields are NUL-terminated within their field; a foreign writer's might not be.
template <size_t N>
std::string Field(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

} // namespace

int main(int argc, char** argv)
{
    const char* sectionName = KOS_LOG_SECTION_NAME;
    long lastCount = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
            sectionName = argv[++i];
        } else if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            char* end = nullptr;
            lastCount = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || lastCount < 0) return Usage();
        } else {
            return Usage();
        }
    }

    // Opening a missing ring creates an empty one, exactly as the first writer would.
    auto opened = kpl::SharedSection::CreateOrOpen(sectionName, KOS_LOG_SECTION_SIZE, [](void* view, size_t) {
        KOSLogInitHeader(view, KOS_LOG_MUTEX_NAME, KOS_LOG_EVENT_NAME);
    });
    if (!opened.section) {
        std::fprintf(stderr, "kavra-logring: cannot open the section \"%s\" (status %d, error %d)\n", sectionName,
                     static_cast<int>(opened.status), opened.systemError);
        return 1;
    }
    void* view = opened.section->View();
    const auto* header = static_cast<const KOS_LOG_HEADER*>(view);
    const std::string mutexName = Field(header->mutexName);
    const std::string eventName = Field(header->eventName);

    std::printf("section \"%s\": version 0x%08x, header size %u\n", sectionName, header->version,
                header->headerSize);
    std::printf("mutex \"%s\", event \"%s\" (manual reset %u, initial state %u)\n", mutexName.c_str(),
                eventName.c_str(), header->eventManualReset, header->eventInitialState);
    if ((header->version >> 16) != KOS_LOG_COMPATIBILITY) {
        std::printf("incompatible version: records not shown\n");
        return 1;
    }

    // Counters and records are copied under the ring mutex, as writers change them under it.
    kpl::UniqueHandle mutex(kpl::CreateMutex(mutexName));
    const uint32_t wait = mutex ? kpl::WaitForSingleObject(mutex.get(), KOS_LOG_WAIT_MS) : kpl::WAIT_FAILED;
    const bool locked = wait == kpl::WAIT_OBJECT_0 || wait == kpl::WAIT_ABANDONED;
    if (!locked) std::fprintf(stderr, "kavra-logring: the ring mutex was not obtained; reading without it\n");

    const uint32_t write = header->writeCounter;
    const uint32_t read = header->readCounter;
    uint32_t count;
    if (lastCount >= 0) {
        const uint32_t available = write < KOS_LOG_RECORD_COUNT ? write : KOS_LOG_MAX_UNREAD;
        count = static_cast<uint32_t>(std::min<long>(lastCount, available));
    } else {
        count = std::min(write - read, KOS_LOG_MAX_UNREAD);
    }
    std::vector<KOS_LOG_RECORD> records(count);
    for (uint32_t i = 0; i < count; ++i) KOSLogLoadRecord(view, write - count + i, &records[i]);
    if (locked) kpl::ReleaseMutex(mutex.get());

    std::printf("write counter %u, read counter %u, unread %u%s\n", write, read, write - read,
                write - read > KOS_LOG_MAX_UNREAD ? " (more than the ring holds)" : "");
    for (uint32_t i = 0; i < count; ++i) {
        const KOS_LOG_RECORD& r = records[i];
        std::printf("#%u %s pid %u tid %u prio %d level %u colour 0x%08x object 0x%08x %s(%u) %s: %s\n",
                    write - count + i, FormatTime(r.time).c_str(), r.processId, r.threadId, r.threadPriority,
                    r.level, r.colour, r.object, Field(r.sourceFile).c_str(), r.line, Field(r.function).c_str(),
                    Field(r.text).c_str());
    }
    return 0;
}
