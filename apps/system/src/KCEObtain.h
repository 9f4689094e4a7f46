// Services of the root for the system program's classes.
#pragma once

#include "kdk/KDKPtr.h"
#include "kos/KOSRoot.h"

// The service registered under `id`, held by `out`; false when there is none.
template <class T>
bool KCEObtain(KOSRoot* root, const GUID& id, KDKPtr<T>& out)
{
    KOSInterface* service = nullptr;
    if (root == nullptr || !root->GetService(&id, &service) || service == nullptr) return false;
    out.Attach(static_cast<T*>(service));
    return true;
}
