// The hub protocol's log lines (category 2 of the core's log), and a hook through which tests
// see them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kos/KOSDebug.h"

void KBSHubLog(uint32_t level, const char* function, const char16_t* format, ...);
// Tests: called with every line, formatted, before it goes to the core's log. Empty: none.
void KBSSetHubLogHook(std::function<void(uint32_t level, const std::u16string& line)> hook);
