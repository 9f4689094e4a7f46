// KSARecoveryManagerImpl: writes a recovery copy of every tracked notebook with unsaved changes on
// its "Recovery" thread, and offers the copies of instances that have ended back to a starting
// document manager.
//
// Files, all in the recovery folder "kavraRecovery" of the user's state folder
// ($XDG_STATE_HOME/kavra, else ~/.local/state/kavra; both levels 0700 and checked to be ours):
//   ink_<title>_<instance>_<document>.irf   the copy, in the native notebook format
//   _ink_<title>_<instance>_<document>.irf  the last good copy while a new one is written; it
//                                           stays when writing the new one fails
//   id_<instance>.rid                        empty; held open (and so locked) for the instance's
//                                            life: a file that can be deleted names an ended one
// <title> is the sanitised name of the document manager, <instance> "0x%08x" of the process id,
// <document> "0x%08x" of the document object's id.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kom/KSARecoveryManager.h"
#include "kos/KOSIO.h"
#include "kos/KOSThread.h"

// The recovery folder, made (0700, ours) when missing; empty when it cannot be had.
std::u16string KSARecoveryFolder();
// Whether `path` names a file directly inside the recovery folder.
bool KSAIsInRecoveryFolder(const std::u16string& path);
// The key of copies made under a document manager's name: letters (characters with a case)
// lower-cased, digits kept, anything else "_", dropped at the start and after a "_" of the name.
std::u16string KSASanitiseTitle(const std::u16string& title);

// One parsed copy name: "_"-marked backup or not, the title, instance and document fields.
struct KSA_RECOVERY_NAME {
    bool backup = false;
    std::u16string title;
    std::u16string instance;
    std::u16string document;
};
// Parses "[_]ink_<title>_0x%08x_0x%08x.irf"; false for any other name.
bool KSAParseRecoveryName(const std::u16string& name, KSA_RECOVERY_NAME& out);

struct KSA_RECOVERY {
    KDKPtr<KOMDocumentObject> document;
    std::u16string name;
    bool modified = false;
    bool attached = false;
};

class KSARecoveryManagerImpl final : public KOMEditorCounted<KSARecoveryManager>, public KOSThreadCallback {
public:
    // Null when it cannot be allocated or its locks cannot be made.
    static KSARecoveryManagerImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    bool IsRecoveryFile(const char16_t* path) override;
    void OfferRecovery(KOMDocumentManager* manager) override;
    void AttachDocument(KOMDocumentManager* manager, KOMDocumentObject* document) override;
    void DetachDocument(KOMDocumentObject* document) override;
    void SetModified(KOMDocumentObject* document, bool modified) override;
    void UpdateThread(bool shutDown) override;
    uint32_t Run() override;

    // "0x%08x" of the process id; empty when no instance file could be made.
    const std::u16string& InstanceId() const { return m_instanceId; }
    // The copy's path for a recovery name, or its backup's.
    std::u16string GetRecoveryFilePath(const std::u16string& name, bool backup) const;
    // The recovery name of a document (or, without one, the key) under `title`.
    std::u16string MakeRecoveryName(const std::u16string& title, KOMDocumentObject* document) const;
    // Whether the "Recovery" thread runs.
    bool HasThread();
    // Runs one pass of the thread's loop at once (`final` as at a stop).
    void WritePass(bool final);

private:
    KSARecoveryManagerImpl() = default;
    ~KSARecoveryManagerImpl() override;

    void CreateInstanceFile();
    void CloseInstanceFile();
    std::vector<KSA_RECOVERY> CollectRecords();
    void WriteRecord(const KSA_RECOVERY& record);
    static uint32_t SaveRecoveryCopy(const std::u16string& path, KOMDocumentObject* document);

    std::u16string m_instanceId;
    KDKPtr<KOSIO> m_instanceFile;
    std::mutex m_recordLock;
    std::map<uint32_t, KSA_RECOVERY> m_records;
    std::mutex m_threadLock;
    KDKPtr<KOSThread> m_thread;
    KDKPtr<KOSThreadEvent> m_stop;
    uint32_t m_period = 600000;
};
