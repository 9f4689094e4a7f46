// Small helpers of the actions dialog and its panels: finding a named control of a layout and
// telling whether an event names a given window.
#pragma once

#include "kdk/KDKPtr.h"
#include "kws/KWSWindow.h"

// The element `name` of `window` (searched deeply) as the interface `id`; false when missing.
template <class T>
bool KSAFindControl(KWSWindow* window, const char16_t* name, KDKPtr<T>& out, const GUID& id)
{
    KDKPtr<KWSWindow> element;
    if (window == nullptr || !window->GetElement(name, true, &element) || !element.IsValid()) return false;
    return element->QueryInterface(&id, reinterpret_cast<void**>(&out));
}

inline bool KSAIsSameWindow(KWSWindow* a, KWSWindow* b)
{
    return a != nullptr && b != nullptr && a->GetID() == b->GetID();
}
