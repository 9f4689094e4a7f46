// Basic types shared by every interface of the suite.
#pragma once

#include <cstdint>

#include "kpl/guid.h"

using GUID = kpl::GUID;

// Interface and type ids are written as constants next to their interface:
//   inline constexpr GUID IID_KOSString = kpl::MakeGuid("{...}");
#define KOS_DEFINE_ID(name, text) inline constexpr GUID name = kpl::MakeGuid(text)
