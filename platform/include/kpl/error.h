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
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr uint32_t ERROR_BAD_LENGTH = 24;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_SIGNAL_REFUSED = 156;
constexpr uint32_t ERROR_BAD_PATHNAME = 161;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_MORE_DATA = 234;
constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr uint32_t ERROR_DIRECTORY = 267;
constexpr uint32_t ERROR_NOT_OWNER = 288;
constexpr uint32_t ERROR_BADDB = 1009;
constexpr uint32_t ERROR_CANTOPEN = 1011;
constexpr uint32_t ERROR_REGISTRY_CORRUPT = 1015;
constexpr uint32_t ERROR_REGISTRY_IO_FAILED = 1016;
constexpr uint32_t ERROR_KEY_DELETED = 1018;
constexpr uint32_t ERROR_TIMEOUT = 1460;

KPL_API uint32_t GetLastError();
KPL_API void SetLastError(uint32_t error);

} // namespace kpl
