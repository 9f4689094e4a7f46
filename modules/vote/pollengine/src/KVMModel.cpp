#include "KVMModel.h"

#include "KVMDatabase.h"
#include "KVMManagerImpl.h"
#include "KVMSerializerManagerImpl.h"
#include "kdk/KDKCore.h"

KVMSerializerManagerImpl* KVMSerializers = nullptr;

bool KVMStartModel(const char16_t* path)
{
    if (!KDKEventFactory.IsValid()) return false;
    const uint32_t eventType = KDKEventFactory->GetEventType(&KVM_EVENT_TYPE);
    KVMDatabase = new KVMDatabaseImpl;
    KVMSerializers = new KVMSerializerManagerImpl;
    if (!(path != nullptr ? KVMDatabase->OpenPath(path) : KVMDatabase->Open())) {
        KVMStopModel();
        return false;
    }
    KVMManager_ = new KVMManagerImpl(eventType);
    return true;
}

void KVMStopModel()
{
    if (KVMManager_ != nullptr) {
        KVMManager_->ReleaseBusObject();
        KVMManagerImpl* manager = KVMManager_;
        {
            KVMLock lock;
            KVMManager_ = nullptr;
        }
        manager->Release();
    }
    if (KVMSerializers != nullptr) {
        KVMSerializers->Release();
        KVMSerializers = nullptr;
    }
    delete KVMDatabase;
    KVMDatabase = nullptr;
}
