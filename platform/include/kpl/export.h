// Symbol export for libkplatform.so. Everything is hidden by default; the platform's
// public API is marked KPL_API.
#pragma once

#if defined(KPL_BUILDING)
#define KPL_API __attribute__((visibility("default")))
#else
#define KPL_API __attribute__((visibility("default")))
#endif
