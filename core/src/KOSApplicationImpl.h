// KOSApplicationImpl: one application read from a manifest package; KOSApplicationInstanceImpl:
// one process that runs it.
//
// Instances of the current process (kind 1) and of other processes (kind 0) are held by the
// application's instance list and point back to the application without a reference; when only
// the list still holds one, it removes itself and the application announces its end. A launched
// instance (kind 2) is held by its caller only and holds a reference to its application.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>
#include <map>

#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSApplication.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSResource.h"
#include "kos/KOSSystem.h"

class KOSApplicationImpl;

enum class KOSInstanceKind : uint32_t { Remote = 0, Own = 1, Launched = 2 };

class KOSApplicationInstanceImpl final : public KOSApplicationInstance {
public:
    KOSApplicationInstanceImpl(KOSApplicationImpl* application, KOSInstanceKind kind, uint32_t processId);

    uint32_t AddRef() override { return m_count.Increment(); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSApplicationInstance, IID_KOSInterface);
    }

    bool GetApplication(KOSApplication** out) override;
    uint32_t GetProcessId() override { return m_processId; }
    bool Activate(const char16_t* commandLine) override;
    bool Close(bool wait) override;
    bool WaitForExit(uint32_t milliseconds) override;

    KOSInstanceKind Kind() const { return m_kind; }
    // The own instance, or a process that can be opened and has not ended.
    bool IsRunning();

private:
    friend class KOSApplicationImpl;
    ~KOSApplicationInstanceImpl();

    KOSAtomicCount m_count;
    KOSApplicationImpl* m_application; // counted for kind 2 only; cleared when a list owner goes
    KOSInstanceKind m_kind;
    uint32_t m_processId;
    bool m_removing = false; // under the application's lock
};

class KOSApplicationManagerImpl;

// What reading manifests needs from the core: not counted, they outlive the applications.
struct KOSApplicationContext {
    KOSSystem* system = nullptr;
    KOSResourceFactory* resources = nullptr;
    KOSObjectFactory* objects = nullptr; // placeholder expansion of display names; may be null
    // The manager of the applications, filled in by the manager itself: it records the own
    // application and carries activation requests to other processes. May be null.
    KOSApplicationManagerImpl* manager = nullptr;
};

class KOSApplicationImpl final : public KOSRefCounted<KOSApplication, KOSAtomicCount> {
public:
    // The longest system name kept, in UTF-16 units.
    static constexpr size_t kMaxSystemName = 127;

    // Null when it cannot be made.
    static KOSApplicationImpl* Create(const KOSApplicationContext& context);

    // Reads the manifest package at `path`; false (logged) when it is malformed.
    bool SetupFromPackage(const char16_t* path);

    // Records the current process as the own instance and hands it out (one reference, held by
    // the application run); announces it.
    bool RegisterCurrentInstance(KOSApplicationInstance** out);
    // Records another process's instance and announces it; `out` (may be null) gets a reference.
    bool AddRemoteInstance(uint32_t processId, KOSApplicationInstance** out);

    const std::u16string& SystemName() const { return m_systemName; }
    KOSSystem* System() const { return m_context.system; }

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSApplication, IID_KOSEventCaster, IID_KOSInterface);
    }
    bool AddListener(KOSEventListener* listener) override;
    bool RemoveListener(KOSEventListener* listener) override;
    bool HasListener(KOSEventListener* listener) override;

    uint32_t GetFlags() override { return m_flags; }
    bool GetSystemName(KOSString** out) override;
    bool GetName(KOSString** out) override;
    bool GetManifestPath(KOSString** out) override;
    bool GetTarget(KOSString** out) override;
    bool GetAttribute(const char16_t* name, KOSString** out) override;
    bool FindInstance(uint32_t processId, KOSApplicationInstance** out) override;
    bool GetInstances(KOSList** out) override;
    bool RemoveInstances(bool wait) override;
    bool Launch(const char16_t* commandLine, KOSApplicationInstance** out) override;

private:
    friend class KOSApplicationInstanceImpl;
    explicit KOSApplicationImpl(const KOSApplicationContext& context);
    ~KOSApplicationImpl() override;

    bool ParseAppSysName(KOSXMLElement* root);
    bool ParseAppName(KOSXMLElement* root, KOSResource* package);
    void ParseParams(KOSXMLElement* root);
    bool ParseAppTarget(KOSXMLElement* root);
    std::u16string ExpandTarget(std::u16string text);
    KOSApplicationInstanceImpl* AddInstance(KOSInstanceKind kind, uint32_t processId);
    // Called by an instance of the list whose count fell to 1.
    void DropIdleInstance(KOSApplicationInstanceImpl* instance);

    KOSApplicationContext m_context;
    uint32_t m_flags = 0;
    std::recursive_mutex m_lock;
    std::u16string m_systemName;
    std::u16string m_name;
    std::u16string m_manifestPath;
    std::u16string m_target;
    std::map<std::u16string, std::u16string> m_attributes;
    std::vector<KOSApplicationInstanceImpl*> m_instances; // each holds one reference
    KOSRef<KOSEventCasterControl> m_caster;
};
