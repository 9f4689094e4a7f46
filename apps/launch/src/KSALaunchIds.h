// The launch pad program's constants.
#pragma once

#include <cstdint>

inline constexpr char16_t LAUNCH_APP_ID[] = u"KavraLaunch";
// Single instance.
inline constexpr uint32_t KSA_LAUNCH_APPLICATION_FLAGS = 0x1;
// Graphics and window systems.
inline constexpr uint32_t KSA_LAUNCH_MODULE_FLAGS = 0x3;
