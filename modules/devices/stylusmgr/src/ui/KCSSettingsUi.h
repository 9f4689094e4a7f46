// Small window and shape helpers the devices page and its dialogs share.
#pragma once

#include "kdk/KDKModule.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSWindow.h"

// True when `a` and `b` are both set and are the same window.
inline bool KCSSameWindow(KWSWindow* a, KWSWindow* b)
{
    return a != nullptr && b != nullptr && a->GetID() == b->GetID();
}

// The bounds of `shape`; all zero for a null shape.
inline KOSRECT KCSShapeBounds(KOSShape* shape)
{
    KOSRECT r{0, 0, 0, 0};
    if (shape != nullptr) shape->GetBounds(&r);
    return r;
}

// The element `name` of `dialog` as the interface `id`; null when there is none or it has not that
// interface.
template <class T>
KDKPtr<T> KCSElement(KWSWindow* dialog, const char16_t* name, const GUID& id)
{
    KDKPtr<KWSWindow> window;
    KDKPtr<T> typed;
    if (dialog->GetElement(name, true, &window) && window.IsValid())
        window->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

// The module's string `name`, or `fallback` when the package has none.
inline const char16_t* KCSStringOr(const char16_t* name, const char16_t* fallback)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : fallback;
}
