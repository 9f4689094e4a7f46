#include "KOSProcessUtil.h"

#include <string_view>

#include "kpl/handle.h"
#include "kpl/process.h"

bool KOSShellOpen(const char16_t* file, const char16_t* parameters, uint32_t* processId)
{
    if (file == nullptr) return false;
    kpl::HANDLE process = nullptr;
    if (!kpl::ShellOpen(file, parameters != nullptr ? std::u16string_view(parameters) : std::u16string_view(),
                        &process))
        return false;
    if (processId != nullptr) *processId = kpl::GetProcessId(process);
    kpl::CloseHandle(process);
    return true;
}

bool KOSIsWow64()
{
    return false;
}

bool KOSIsWindowsXPOrLater()
{
    return true;
}
