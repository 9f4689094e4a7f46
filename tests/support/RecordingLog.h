// A stand-in for the process's log that keeps every message, for tests that check what was
// logged (source, line, function, level, flags, colour, object and the formatted text).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "KOSRefCounted.h"
#include "kos/KOSDebug.h"
#include "kpl/format.h"
#include "kpl/text.h"

struct LogEntry {
    std::string source;
    uint32_t line;
    std::string function;
    uint32_t level, flags, colour;
    const void* object;
    std::string text;
    bool operator==(const LogEntry&) const = default;
};

// Stands in for the process's log and keeps every message.
class RecordingLog final : public KOSRefCounted<KOSDebug> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSDebug, IID_KOSInterface);
    }
    bool Log(const char* source, uint32_t line, const char* function, uint32_t level, uint32_t flags, uint32_t colour,
             const void* object, const char16_t* format, ...) override
    {
        va_list args;
        va_start(args, format);
        entries.push_back({source, line, function, level, flags, colour, object, kpl::ToUtf8(kpl::FormatV(format, args))});
        va_end(args);
        return true;
    }
    bool LogText(const char* source, uint32_t line, const char* function, uint32_t level, uint32_t flags,
                 uint32_t colour, const void* object, const char* text) override
    {
        entries.push_back({source, line, function, level, flags, colour, object, text});
        return true;
    }
    std::vector<uint32_t> Lines() const
    {
        std::vector<uint32_t> lines;
        for (const LogEntry& e : entries) lines.push_back(e.line);
        return lines;
    }
    std::vector<LogEntry> entries;
};
