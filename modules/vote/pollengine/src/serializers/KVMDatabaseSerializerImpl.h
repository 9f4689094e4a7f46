// The gradebook archive (.kva): a zip package of whole classes with their students, attendance,
// sessions, scores, questions, pictures and responses in "data.xml", pictures as PNG entries.
// Import adds everything as new classes and students; nothing existing is replaced or merged.
#pragma once

#include "KVMSerializerBase.h"

class KVMDatabaseSerializerImpl final : public KVMSerializerBase {
public:
    KVMDatabaseSerializerImpl();
    // 0 read; 4 not a readable archive, or one of a newer version (nothing is changed).
    int32_t Import(const char16_t* path, KOSInterface* subject, KOSEventListener* listener) override;
    int32_t ImportWithReason(const char16_t* path, KOSInterface* subject, KOSEventListener* listener,
                             KOSString** reason) override;
    // `subject` is a collection of classes. 0 written; 1 no class, or the package cannot be
    // written (a previous file at `path` is left as it was).
    int32_t Export(const char16_t* path, KOSInterface* subject, KOSEventListener* listener,
                   const char16_t* folder = nullptr) override;
};
