#include "KDKModuleIds.h"

#include <cstring>

#include "kdk/KDKPtr.h"

bool KDKReadId(KOSInterface* item, GUID& id)
{
    KDKPtr<KOSData> data;
    if (item == nullptr || !item->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
        return false;
    if (data->GetSize() != sizeof(GUID) || data->GetBuffer() == nullptr) return false;
    std::memcpy(&id, data->GetBuffer(), sizeof(GUID));
    return true;
}

std::vector<GUID> KDKReadIds(KOSList* list)
{
    std::vector<GUID> ids;
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || !list->GetEnumeration(&items) || !items.IsValid()) return ids;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed from the list
        GUID id;
        if (items->GetNextElement(&item) && KDKReadId(item, id)) ids.push_back(id);
    }
    return ids;
}
