// Service look-ups of the SDK classes that are given a root.
#pragma once

#include "kos/KOSRoot.h"

// The service registered under `id`, asked for the interface of the same id so that the pointer
// is of type T whichever interface the service was registered through; one reference to the
// caller, null when there is none.
template <class T>
T* KDKGetServiceAs(KOSRoot* root, const GUID& id)
{
    if (root == nullptr) return nullptr;
    KOSInterface* service = nullptr;
    if (!root->GetService(&id, &service) || service == nullptr) return nullptr;
    void* typed = nullptr;
    const bool ok = service->QueryInterface(&id, &typed);
    service->Release();
    return ok ? static_cast<T*>(typed) : nullptr;
}
