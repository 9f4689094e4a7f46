// KCEFileTypeManagerImpl: extensions of the system program. An extension EXT registered by a
// program file "kavracore" gets the class name "Kavracore.EXT" (the file's name before its first
// '.', first letter in upper case); its association with the program is the desktop's MIME type
// named after the class, the program's desktop entry for it and the user's default for it
// (kpl/filetypes.h).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "kce/KCEFileTypeManager.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSRoot.h"

class KCEFileTypeManagerImpl final : public KCEFileTypeManager {
public:
    // `program` is the program the associations open (empty: this process's program file).
    // One reference to the caller.
    explicit KCEFileTypeManagerImpl(KOSRoot* root, std::u16string program = {});

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool RegisterFileType(const char16_t* extension, KCEFileTypeCallback* callback, int32_t icon) override;
    bool UnregisterFileType(const char16_t* extension) override;
    bool GetFileTypes(KOSList** out) override;
    bool OpenFile(const char16_t* path) override;

    // The class name of an extension, "<Prefix>.<extension>".
    std::u16string ClassName(std::u16string_view extension) const;

private:
    ~KCEFileTypeManagerImpl() override;

    struct Entry {
        KCEFileTypeCallback* callback; // not counted
        std::u16string spelling;       // the extension as registered
    };

    std::atomic<uint32_t> m_refCount{1};
    std::recursive_mutex m_lock; // re-entrant: a callback may use the manager again
    std::map<std::u16string, Entry> m_extensions;
    KDKPtr<KOSObjectFactory> m_objects;
    std::u16string m_program;
    std::u16string m_prefix;
};
