#include "KOSIdList.h"

#include <cstring>

#include "KOSDataImpl.h"
#include "KOSRefCounted.h"

std::vector<GUID> KOSReadIdList(KOSList* list)
{
    std::vector<GUID> ids;
    if (list == nullptr) return ids;
    KOSEnumeration* e = nullptr;
    if (!list->GetEnumeration(&e) || e == nullptr) return ids;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        e->GetNextElement(&item);
        KOSData* data = nullptr;
        if (item != nullptr && item->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data))) {
            if (data->GetSize() == sizeof(GUID)) {
                GUID id;
                std::memcpy(&id, data->GetBuffer(), sizeof id);
                ids.push_back(id);
            }
            data->Release();
        }
    }
    e->Release();
    return ids;
}

KOSData* KOSMakeIdData(const GUID& id)
{
    KOSData* data = nullptr;
    KOSDataImpl::Create(&id, sizeof id, false, &data);
    return data;
}

std::vector<GUID> KOSModuleIdList(KOSModule* module, KOSModuleIds which)
{
    KOSList* list = nullptr;
    bool ok = false;
    switch (which) {
    case KOSModuleIds::Required: ok = module->GetRequiredInterfaces(&list, 1); break;
    case KOSModuleIds::Optional: ok = module->GetOptionalInterfaces(&list, 1); break;
    case KOSModuleIds::Provided: ok = module->GetProvidedInterfaces(&list, 1); break;
    }
    std::vector<GUID> ids;
    if (ok) ids = KOSReadIdList(list);
    KOSSafeRelease(list);
    return ids;
}
