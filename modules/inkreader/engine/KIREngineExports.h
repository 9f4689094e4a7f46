// The engine library's twenty entry points (see kir/KIREngineInterface.h for their use).
#pragma once

#include "kir/KIREngineInterface.h"

#define KIR_EXPORT __attribute__((visibility("default")))

extern "C" {
KIR_EXPORT voEngine voCreateEngine(const void* parameters);
KIR_EXPORT void voDestroyEngine(voEngine engine);
KIR_EXPORT int32_t voGetError(voEngine engine);
KIR_EXPORT void voSetError(voEngine engine, int32_t error);
KIR_EXPORT const voFunction* voGetInterface(voEngine engine, uint32_t id);
KIR_EXPORT int32_t voImplements(voEngine engine, uint32_t type, uint32_t id);
KIR_EXPORT int32_t voIsCompatible(voEngine engine, voObject object, uint32_t type);
KIR_EXPORT int32_t voGetTypeProperty(voEngine engine, uint32_t type, uint32_t property, void* value, size_t size);
KIR_EXPORT int32_t voSetTypeProperty(voEngine engine, uint32_t type, uint32_t property, const void* value, size_t size);
KIR_EXPORT voObject voCreateObject(voEngine engine, uint32_t type);
KIR_EXPORT voObject voCreateObjectEx(voEngine engine, uint32_t type, const void* parameters, size_t size);
KIR_EXPORT voObject voLoadObject(voEngine engine, voReadFunction read, void* user);
KIR_EXPORT voObject voMakeObject(voEngine engine, uint32_t type, const void* data, size_t size);
KIR_EXPORT int32_t voStoreObject(voEngine engine, voObject object, voWriteFunction write, void* user);
KIR_EXPORT voObject voAcquireObject(voEngine engine, voObject object);
KIR_EXPORT int32_t voReleaseObject(voEngine engine, voObject object);
KIR_EXPORT int32_t voIsSame(voEngine engine, voObject a, voObject b);
KIR_EXPORT uint32_t voGetType(voEngine engine, voObject object);
KIR_EXPORT int32_t voGetProperty(voEngine engine, voObject object, uint32_t property, void* value, size_t size);
KIR_EXPORT int32_t voSetProperty(voEngine engine, voObject object, uint32_t property, const void* value, size_t size);
}
