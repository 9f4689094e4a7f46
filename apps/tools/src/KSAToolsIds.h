// The tools program's constants: its identity, the programs it starts and the event types it
// listens to.
#pragma once

#include <cstdint>

#include "KSAColorPickerWindow.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kos/KOSInterface.h"

inline constexpr char16_t TOOLS_APP_ID[] = u"KavraTools";
inline constexpr char16_t MARKUP_APP_ID[] = u"KavraMarkup";
inline constexpr char16_t GALLERY_APP_ID[] = u"KavraGallery";

// Single instance, and bit 1, which nothing tests.
inline constexpr uint32_t KSA_TOOLS_APPLICATION_FLAGS = 0x3;
// Graphics and window systems.
inline constexpr uint32_t KSA_TOOLS_MODULE_FLAGS = 0x3;

