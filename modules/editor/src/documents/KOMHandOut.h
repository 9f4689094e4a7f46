// Handing a held object out through an out parameter, as the getters of the editor's objects do.
#pragma once

#include "kdk/KDKPtr.h"

// `*out` := the object with a reference for the caller; false (out null) when none is held.
template <class T>
bool KOMHandOut(const KDKPtr<T>& object, T** out)
{
    *out = object.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}
