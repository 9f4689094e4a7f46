// What the notebook reads from its command arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kom/KOMDocumentManager.h"
#include "kos/KOSCore.h"

// Start flags handed to KOMDocumentManager::Start.
inline constexpr uint32_t KSA_START_CONNECT = 0x1;
inline constexpr uint32_t KSA_START_CLEAR_FILENAME = 0x2;

struct KSA_START_ARGUMENTS {
    uint32_t startFlags = 0;
    // Valid when startFlags holds KSA_START_CONNECT.
    KOM_DEVICE_KEY device{-1, -1, -1};
};

// Reads the bracket arguments of `line` (may be null): "CLEAR_FILENAME" (exact) and
// "CONNECT=0X%08X-0X%08X-0X%08X" (the whole command, eight hex digits each: product id, device id,
// net id). A command that only contains "CONNECT", or whose id is malformed, is ignored; of
// several valid ones the last wins.
KSA_START_ARGUMENTS KSAReadStartArguments(const KOS_COMMAND_LINE* line);

// Reads one "CONNECT=..." command into `device`; false (device untouched) unless the whole
// command has that form.
bool KSAReadConnectCommand(std::u16string_view command, KOM_DEVICE_KEY* device);

