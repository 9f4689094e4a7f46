// The calling thread's last error, as GetLastError/SetLastError, and the Windows error codes
// the platform reports.
// Notes: platform calls set the last error only where the documented Windows call does (on
// failure, and ERROR_ALREADY_EXISTS / ERROR_SUCCESS after creating a named object).
#pragma once

#include <cstdint>

#include "kpl/export.h"

namespace kpl {

constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_BAD_LENGTH = 24;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_SIGNAL_REFUSED = 156;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_NOT_OWNER = 288;
constexpr uint32_t ERROR_TIMEOUT = 1460;

KPL_API uint32_t GetLastError();
KPL_API void SetLastError(uint32_t error);

} // namespace kpl
