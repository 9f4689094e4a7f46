// What the editor's helper functions share inside the module: services from the root, strings
// made through the SDK's object factory, texts of core strings and the module's resource strings.
#pragma once

#include <cstdint>
#include <string>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObject.h"
#include "kos/KOSString.h"

// The root's service `id` as the interface of the same id; empty when it is not registered.
template <class T>
KDKPtr<T> KOMRootService(const GUID& id)
{
    KDKPtr<T> out;
    KDKPtr<KOSInterface> service;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&out));
    return out;
}

// `object` as the interface `id`; empty when it does not answer it.
template <class T>
KDKPtr<T> KOMQuery(KOSInterface* object, const GUID& id)
{
    KDKPtr<T> out;
    if (object != nullptr) object->QueryInterface(&id, reinterpret_cast<void**>(&out));
    return out;
}

// Calls `f` with each non-null element of the collection (borrowed), in its order.
template <class F>
void KOMForEach(KOSCollection* collection, F&& f)
{
    KDKPtr<KOSEnumeration> items;
    if (collection == nullptr || !collection->GetEnumeration(&items)) return;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed
        if (!items->GetNextElement(&item)) break;
        if (item != nullptr) f(item);
    }
}

// A new string holding `text` in `*out`; false (out null) when none can be made.
bool KOMMakeString(const std::u16string& text, KOSString** out);
// The text of a core string; empty for null.
std::u16string KOMText(KOSString* string);
// The text of a zero-terminated wide text; empty for null.
std::u16string KOMText(const char16_t* text);
// The module's resource string `name`; empty when the package or the string is missing.
std::u16string KOMResourceString(const char16_t* name);
// The text of the object's metadata item `name` when it is a string; false without one.
bool KOMGetMetaDataText(KOMObject* object, const char16_t* name, std::u16string& out);
// The path's extension as the file system gives it: the text after its last dot, lower-cased;
// empty without a dot.
std::u16string KOMExtensionOf(const char16_t* path);
// The system's path separator ('/' when the system service is not connected).
char16_t KOMPathSeparator();
