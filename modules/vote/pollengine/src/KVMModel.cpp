#include "KVMModel.h"

#include "KVMDatabase.h"
#include "KVMManagerImpl.h"
#include "KVMSerializerManagerImpl.h"
#include "kdk/KDKCore.h"
#include "serializers/KVMDatabaseSerializerImpl.h"
#include "serializers/KVMReportSerializerImpl.h"
#include "serializers/KVMSerializerFunctions.h"
#include "serializers/KVMStudentListSerializerImpl.h"
#include "serializers/KVMTextSerializerImpl.h"

namespace {

// The type texts of the serializers the model registers, in the order they are registered.
constexpr const char16_t* kSerializerTypes[] = {
    u"kavra/vote-archive-database", u"kavra/vote-archive-students-csv", u"kavra/vote-archive-students-txt",
    u"kavra/vote-archive-class-txt",
    u"kavra/vote-archive-class-sessions-txt", u"kavra/vote-archive-session-txt", u"kavra/vote-report-class-sessions",
    u"kavra/vote-report-class-students", u"kavra/vote-report-student-sessions", u"kavra/vote-report-student-classes",
    u"kavra/vote-report-session"};

void Register(KVMSerializer* serializer)
{
    KVMSerializers->Register(serializer);
    serializer->Release(); // the registry holds it
}

void RegisterSerializers()
{
    Register(new KVMDatabaseSerializerImpl);
    Register(new KVMStudentListSerializerImpl(kSerializerTypes[1], u"CSV (Comma Delimited)", u"csv",
                                              KVM_SERIALIZER_IMPORT, u','));
    Register(new KVMStudentListSerializerImpl(kSerializerTypes[2], u"Unicode Text", u"txt",
                                              KVM_SERIALIZER_IMPORT | KVM_SERIALIZER_EXPORT, u'\t'));
    Register(new KVMTextSerializerImpl(kSerializerTypes[3], KVM_SERIALIZER_DATA | KVM_SERIALIZER_CLASS));
    Register(new KVMTextSerializerImpl(kSerializerTypes[4],
                                       KVM_SERIALIZER_DATA | KVM_SERIALIZER_CLASS | KVM_SERIALIZER_SESSIONS));
    Register(new KVMTextSerializerImpl(kSerializerTypes[5], KVM_SERIALIZER_DATA | KVM_SERIALIZER_SESSION));
    constexpr int32_t report = KVM_SERIALIZER_REPORT;
    Register(new KVMReportSerializerImpl(kSerializerTypes[6], u"Class Sessions Report",
                                         report | KVM_SERIALIZER_CLASS | KVM_SERIALIZER_SESSIONS));
    Register(new KVMReportSerializerImpl(kSerializerTypes[7], u"Class Students Report",
                                         report | KVM_SERIALIZER_CLASS | KVM_SERIALIZER_STUDENTS));
    Register(new KVMReportSerializerImpl(kSerializerTypes[8], u"Student Sessions Report",
                                         report | KVM_SERIALIZER_STUDENT | KVM_SERIALIZER_SESSIONS));
    Register(new KVMReportSerializerImpl(kSerializerTypes[9], u"Student Classes Report",
                                         report | KVM_SERIALIZER_STUDENT | KVM_SERIALIZER_CLASSES));
    Register(new KVMReportSerializerImpl(kSerializerTypes[10], u"Session Report",
                                         report | KVM_SERIALIZER_SESSION | KVM_SERIALIZER_STUDENTS));
}

} // namespace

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
    RegisterSerializers();
    KVMBuildAnswerWordTable();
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
        for (const char16_t* type : kSerializerTypes) KVMSerializers->Unregister(type);
        KVMSerializers->Release();
        KVMSerializers = nullptr;
    }
    delete KVMDatabase;
    KVMDatabase = nullptr;
}
