// What the activity model's sources share: logging through the SDK's debug service (category 2)
// and small helpers on content items and core lists.
#pragma once

#include <string>
#include <vector>

#include "KICRefCounted.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kic/KICContentModel.h"
#include "kos/KOSCollections.h"
#include "kos/KOSDebug.h"

// Logs from the file's kSource with the given function name and level, category 2.
#define KIC_LOG(function, level, ...)                                                                                  \
    do {                                                                                                               \
        if (KDKDebug.IsValid()) KDKDebug->Log(kSource, __LINE__, function, level, 2, 0, nullptr, __VA_ARGS__);         \
    } while (false)

// The help system's folder of the pages on making activities (the wizard's steps, the objective).
#define KIC_ACTIVITY_HELP_FOLDER u"Notebook/Creating an Activity/"

// The item's untranslated ("KEY") name; empty when it has none.
inline std::u16string KICKeyName(KICItem* item)
{
    KDKPtr<KOSString> name;
    if (item == nullptr || !item->GetName(KIC_NAME_KEY, &name) || !name.IsValid()) return {};
    return name->GetBuffer();
}

// The elements of a core collection in enumeration order, borrowed (the collection keeps them).
template <class T>
std::vector<T*> KICElements(KOSCollection* collection)
{
    std::vector<T*> out;
    KDKPtr<KOSEnumeration> each;
    if (collection == nullptr || !collection->GetEnumeration(&each) || !each.IsValid()) return out;
    while (each->HasMoreElements()) {
        KOSInterface* element = nullptr;
        if (each->GetNextElement(&element)) out.push_back(static_cast<T*>(element));
    }
    return out;
}

// A new empty core list; null when it cannot be made.
inline KOSList* KICNewList()
{
    KOSList* list = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list)) return nullptr;
    return list;
}
