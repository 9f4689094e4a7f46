// The vote module's file formats (archives, student lists, text exports, HTML reports) and their
// registry, a root service.
#pragma once

#include <atomic>

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KVMSerializer, "{57F6DBCA-03F8-4EE8-A0E4-1D04DADDD3D1}");
KOS_DEFINE_ID(IID_KVMSerializerManager, "{2DB3DC14-9D5E-40B4-86A6-70DEABCCED28}");

// Kind bits: the form, what the file is about, what it lists.
inline constexpr int32_t KVM_SERIALIZER_DATA = 0x1, KVM_SERIALIZER_REPORT = 0x2;
inline constexpr int32_t KVM_SERIALIZER_CLASS = 0x10, KVM_SERIALIZER_STUDENT = 0x20, KVM_SERIALIZER_SESSION = 0x40;
inline constexpr int32_t KVM_SERIALIZER_CLASSES = 0x100, KVM_SERIALIZER_STUDENTS = 0x200, KVM_SERIALIZER_SESSIONS = 0x400;
// Mode bits.
inline constexpr int32_t KVM_SERIALIZER_IMPORT = 1, KVM_SERIALIZER_EXPORT = 2;
// Results: 0 success; 1 failure (nothing to export, no target); 2 this serializer cannot import;
// 3 the file cannot be written, or gave no text; 4 the file is unreadable or gave nothing to import;
// 5 the import was stopped by its caller.
inline constexpr int32_t KVM_SERIALIZER_OK = 0, KVM_SERIALIZER_FAILED = 1, KVM_SERIALIZER_CANNOT_IMPORT = 2,
                         KVM_SERIALIZER_FILE_ERROR = 3, KVM_SERIALIZER_UNREADABLE = 4, KVM_SERIALIZER_STOPPED = 5;

class KVMSerializer : public KOSInterface {
public:
    virtual bool GetType(KOSString** out) = 0;
    virtual bool GetDescription(KOSString** out) = 0;
    virtual bool GetExtensions(KOSString** out) = 0;
    virtual int32_t GetKind() = 0;
    virtual int32_t GetModes() = 0;
    // `subject` is the class, student or session the file is about (or null); progress goes to
    // `listener` as vote events of group 5 code 0.
    virtual int32_t Import(const char16_t* path, KOSInterface* subject, KOSEventListener* listener) = 0;
    // As Import; a file refused for a value the gradebook cannot hold (the result is then 4) names
    // that value in `reason` ("SESSION POINTS=\"3e38\""); `reason` is null otherwise.
    virtual int32_t ImportWithReason(const char16_t* path, KOSInterface* subject, KOSEventListener* listener,
                                     KOSString** reason)
    {
        if (reason != nullptr) *reason = nullptr;
        return Import(path, subject, listener);
    }
    // As ImportWithReason; a serializer that can be stopped looks at `stop` (null: never) as it
    // goes and, once it is set, ends at once with KVM_SERIALIZER_STOPPED. What it wrote before
    // stays: a caller that wants none of it runs the import inside KVMManager::WriteAsOne and
    // answers false. The others read the whole file.
    virtual int32_t ImportStoppable(const char16_t* path, KOSInterface* subject, KOSEventListener* listener,
                                    KOSString** reason, const std::atomic<bool>* stop)
    {
        (void)stop;
        return ImportWithReason(path, subject, listener, reason);
    }
    // `folder` is the folder of a report's template set; the other formats ignore it.
    virtual int32_t Export(const char16_t* path, KOSInterface* subject, KOSEventListener* listener,
                           const char16_t* folder = nullptr) = 0;
};

class KVMSerializerManager : public KOSEventCaster {
public:
    // Stored under its type text; a serializer of the same type is replaced.
    virtual bool Register(KVMSerializer* serializer) = 0;
    // Always true.
    virtual bool Unregister(const char16_t* type) = 0;
    // A new list of the serializers of exactly `kind` whose modes hold every bit of `modes`.
    virtual bool GetSerializers(int32_t kind, int32_t modes, KOSList** out) = 0;
    virtual bool GetSerializer(const char16_t* type, KVMSerializer** out) = 0;
    virtual bool Supports(const char16_t* type, int32_t kind, int32_t modes) = 0;
};
