// The tools program's constants: its identity, the programs it starts and the event types it
// listens to.
#pragma once

#include <cstdint>

#include "kos/KOSInterface.h"

inline constexpr char16_t TOOLS_APP_ID[] = u"KavraTools";
inline constexpr char16_t MARKUP_APP_ID[] = u"KavraMarkup";
inline constexpr char16_t GALLERY_APP_ID[] = u"KavraGallery";

// Single instance, and bit 1, which nothing tests.
inline constexpr uint32_t KSA_TOOLS_APPLICATION_FLAGS = 0x3;
// Graphics and window systems.
inline constexpr uint32_t KSA_TOOLS_MODULE_FLAGS = 0x3;

KOS_DEFINE_ID(KSA_TOOLS_INTERACTIVE_EVENTS, "{C6B0B12A-AEF8-4BF8-8EAC-BD8EF638131B}");
// The colour picker's own events: 0 cancelled, 1 started, 2 picked (group 0).
KOS_DEFINE_ID(KSA_TOOLS_PICKER_EVENTS, "{ABD911FA-DCDF-4565-AD8E-382B1EB161DA}");
