// The text tools program's identity and settings.
#pragma once

#include <cstdint>

inline constexpr char16_t SCRIBEPAD_APP_ID[] = u"KavraScribepad";

// Single instance, and bit 1, which nothing tests.
inline constexpr uint32_t KSA_SCRIBEPAD_APPLICATION_FLAGS = 0x3;
// Graphics and window systems.
inline constexpr uint32_t KSA_SCRIBEPAD_MODULE_FLAGS = 0x3;

// The settings key under the user's applications area and its values.
inline constexpr char16_t KSA_SCRIBEPAD_SETTINGS_KEY[] = u"Input Tool";
inline constexpr char16_t KSA_SCRIBEPAD_CURRENT_TOOL[] = u"Current Tool";
inline constexpr char16_t KSA_SCRIBEPAD_WINDOW_POSITION[] = u"Window Position";

// "Current Tool" values.
enum : uint32_t { KSA_TOOL_KEYBOARD = 0, KSA_TOOL_WRITE_ANYWHERE = 1, KSA_TOOL_WRITING_PAD = 2 };

// The pad window's title while it is created, by which its native window is found.
inline constexpr char16_t KSA_WRITING_PAD_TITLE[] = u"{3C464987-8BF8-4b38-80A5-714E0D180451";
