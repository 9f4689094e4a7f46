#include "KBSHubLog.h"

#include <cstdarg>
#include <mutex>

#include "KBSHubClock.h"
#include "kdk/KDKCore.h"
#include "kpl/format.h"
#include "kpl/text.h"
#include "kpl/thread.h"
#include "kpl/time.h"

namespace {

std::mutex g_hookMutex;
std::function<void(uint32_t, const std::u16string&)> g_hook;

class SystemHubClock final : public KBSHubClock {
public:
    uint32_t Now() override { return KDKSystem.IsValid() ? KDKSystem->GetTickCount() : kpl::GetTickCount(); }
    void Sleep(uint32_t milliseconds) override
    {
        if (KDKThreadManager.IsValid())
            KDKThreadManager->Sleep(milliseconds);
        else
            kpl::Sleep(milliseconds);
    }
};

} // namespace

KBSHubClock* KBSHubSystemClock()
{
    static SystemHubClock clock;
    return &clock;
}

void KBSSetHubLogHook(std::function<void(uint32_t, const std::u16string&)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

void KBSHubLog(uint32_t level, const char* function, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::u16string line = kpl::FormatV(format, args);
    va_end(args);
    {
        std::lock_guard lock(g_hookMutex);
        if (g_hook) g_hook(level, line);
    }
    if (KDKDebug.IsValid())
        KDKDebug->Log("basewire", 0, function, level, KOS_LOG_RING, 0, nullptr, u"%ls", line.c_str());
}
