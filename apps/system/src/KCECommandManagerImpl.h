// KCECommandManagerImpl: named commands of the system program and the runner of command files.
// It claims the extension "kos" with the file-type manager when one is registered in the root,
// so that command files opened from the desktop or handed over on a command line run here.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "kce/KCECommandManager.h"
#include "kce/KCEFileTypeManager.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSIO.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSRoot.h"

class KCECommandManagerImpl final : public KCECommandManager, public KCEFileTypeCallback {
public:
    // One reference to the caller.
    explicit KCECommandManagerImpl(KOSRoot* root);

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool RegisterCommand(const char16_t* name, KCECommandCallback* callback) override;
    bool UnregisterCommand(const char16_t* name) override;
    bool GetCommands(KOSList** out) override;
    bool ExecuteCommandFile(const char16_t* path) override;
    bool ExecuteCommand(const char16_t* name, KOSXMLElement* command) override;

    // KCEFileTypeCallback: runs the command file.
    bool OnOpenFile(const char16_t* path) override;

    // A command file is a few lines: a larger one, or one whose elements nest deeper or number
    // more than this (the document element counts as level 1), fails without running anything.
    static constexpr uint32_t kMaxFileBytes = 64 * 1024;
    static constexpr uint32_t kMaxDepth = 16;
    static constexpr uint32_t kMaxElements = 1024;

private:
    ~KCECommandManagerImpl() override;
    // The callback of `name`, or null; called under the lock.
    KCECommandCallback* Find(const std::u16string& name);

    std::atomic<uint32_t> m_refCount{1};
    // Re-entrant: commands run under it, and a command may use the manager again.
    std::recursive_mutex m_lock;
    std::map<std::u16string, KCECommandCallback*> m_commands; // callbacks not counted
    KDKPtr<KOSObjectFactory> m_objects;
    KDKPtr<KOSXMLFactory> m_xml;
    KDKPtr<KOSIOFactory> m_io;
};
