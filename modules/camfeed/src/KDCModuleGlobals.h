// The camera module's process-wide values: the numbers of its event types (fetched at module
// Initialize, or by a test through KDCLoadEventTypes) and small helpers.
#pragma once

#include <cstdint>

#include "kdc/KDCDocumentCamera.h"
#include "kdk/KDKCore.h"

struct KDCEventTypes {
    uint32_t camera = 0;
    uint32_t poll = 0;
    uint32_t failure = 0;
};

KDCEventTypes& KDCTypes();
// Fetches the three numbers from the event factory; false without one.
bool KDCLoadEventTypes();

// One reference for the caller from a holder, or null.
template <class T>
T* KDCHandOut(const KDKPtr<T>& held)
{
    T* raw = held.Get();
    if (raw != nullptr) raw->AddRef();
    return raw;
}

// Casts a copy of the record on the source; false when the event cannot be made.
bool KDCCast(KOSEventSource* source, const KOS_EVENT_DATA* record);
