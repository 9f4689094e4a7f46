// Tab-separated UTF-16 text of a class's results (with or without one column per session) or of
// one session's results, for spreadsheets. Export only.
#pragma once

#include "KVMSerializerBase.h"

class KVMTextSerializerImpl final : public KVMSerializerBase {
public:
    KVMTextSerializerImpl(const char16_t* type, int32_t kind);
    // Always 2: these files are not read back.
    int32_t Import(const char16_t* path, KOSInterface* subject, KOSEventListener* listener) override;
    // `subject` is a collection of classes and sessions. 0 written; 1 nothing of the exported
    // kind in it, or a block that cannot be built (no file is touched); 3 the file cannot be
    // written (the previous file is left as it was).
    int32_t Export(const char16_t* path, KOSInterface* subject, KOSEventListener* listener,
                   const char16_t* folder = nullptr) override;
};

// A student's percentage in a session ("75.0%"), empty when the session has no score of the
// student.
std::u16string KVMFormatScorePercent(KVMSession* session, KVMStudent* student);
// "<name> (<short date>)".
std::u16string KVMFormatSessionTitle(KVMSession* session);
