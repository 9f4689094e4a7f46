// The component model read from descriptors (see kcm/KCMComponent.h for the format): the
// component, its implementations and their dependencies, and the rules the manager applies to
// them (install state, the implementation that fits the system, dependency resolution).
//
// The objects have no locks of their own: the manager serializes changes to install state and
// dependency resolution. Reference counts are interlocked.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "KOSRefCounted.h"
#include "kcm/KCMComponent.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSSystem.h"
#include "kos/KOSXML.h"

// The system an implementation is fitted to: OS and processor codes (KCM_OS_..., KCM_PROCESSOR_...)
// and the OS version.
struct KCM_PLATFORM {
    uint32_t os;
    uint32_t processor;
    KOS_VERSION version;
};

// The running system: Linux at the kernel's version, "x64" on x86_64 and "x86" on i386.
KCM_PLATFORM KCMRunningPlatform();

// "a,b,c,d" read like scanf's "%d,%d,%d,%d": reading stops at the first number that is not
// there (the rest stay 0); a number outside the 32-bit range reads 0.
KCM_VERSION KCMParseVersion(const std::u16string& text);
// Compares major, minor, then build: <0, 0 or >0.
int KCMCompareVersions(const KCM_VERSION& a, const KCM_VERSION& b);
// A decimal size as C's atoi reads it from at most 255 characters; out of the i32 range, 0.
int32_t KCMParseSize(const std::u16string& text);

class KCMComponentImpl;

class KCMDependencyImpl final : public KOSRefCounted<KCMDependency, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t GetAction() override { return m_action; }
    bool GetComponents(KOSList** out, bool flag) override;

    // Resolves the pending components against `components` (null drops them all): each one
    // found with at least its version moves to the resolved list. False at the first not found.
    bool Resolve(KOSList* components);
    // Lets go of the resolved components (they may depend on the dependent in turn).
    void ReleaseResolved() { m_resolved.clear(); }
    size_t GetPendingCount() const { return m_pending.size(); }

private:
    friend class KCMComponentImpl;
    uint32_t m_action = KCM_ACTION_NONE;
    std::vector<KDKPtr<KCMComponentImpl>> m_pending;
    std::vector<KDKPtr<KCMComponent>> m_resolved;
};

class KCMImplementationImpl final : public KOSRefCounted<KCMImplementation, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetOperatingSystems(KOSList** out, bool flag) override;
    bool GetOSVersions(const char16_t* osName, KOSList** out, bool flag) override;
    bool GetProcessors(KOSList** out, bool flag) override;
    bool GetLanguages(KOSList** out, bool flag) override;
    bool GetImplementationType(KOSString** out) override;
    bool GetCodeBases(KOSList** out, bool flag) override;
    bool GetDependencies(KOSList** out, bool flag) override;
    int32_t GetDiskSize() override { return m_diskSize; }
    int32_t GetMemorySize() override { return m_memorySize; }

    // Whether the implementation runs on `platform`.
    bool Fits(const KCM_PLATFORM& platform) const;
    // The SHA256 attribute of each CODEBASE (lower case; empty when it has none), in the order of
    // GetCodeBases.
    const std::vector<std::u16string>& CodeBaseDigests() const { return m_codeBaseDigests; }

private:
    friend class KCMComponentImpl;
    friend bool KCMResolveDependencies(KCMComponentImpl* component, KOSList* components);
    std::vector<std::u16string> m_operatingSystems;
    std::map<std::u16string, std::vector<std::u16string>> m_osVersions;
    std::vector<std::u16string> m_processors;
    std::vector<std::u16string> m_languages;
    std::u16string m_type;
    std::vector<std::u16string> m_codeBases;
    std::vector<std::u16string> m_codeBaseDigests;
    std::vector<KDKPtr<KCMDependencyImpl>> m_dependencies;
    int32_t m_diskSize = 0;
    int32_t m_memorySize = 0;
};

class KCMComponentImpl final : public KOSRefCounted<KCMComponent, KOSAtomicCount> {
public:
    // A new component read from the descriptor at `path`, its state computed against `known`
    // (a list of KCMComponent, may be null) with `defaultState`; null (logged) when the file
    // cannot be opened or holds no component.
    static KCMComponentImpl* ParseKCDFile(const char16_t* path, KOSList* known, uint32_t defaultState);
    // A new component from a SOFTPKG element; null when it is not one or lacks NAME or VERSION.
    static KCMComponentImpl* FromElement(KOSXMLElement* element, const std::u16string& filePath, KOSList* known,
                                         uint32_t defaultState);

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetFilePath(KOSString** out) override;
    bool GetName(KOSString** out) override;
    bool GetTitle(KOSString** out) override;
    bool GetAbstract(KOSString** out) override;
    bool GetWebPage(KOSString** out) override;
    KCM_VERSION* GetVersion(KCM_VERSION* out) override;
    bool GetPackageInfo(const char16_t* key, KOSString** out) override;
    uint32_t GetInstallState() override { return m_state; }
    bool GetImplementation(KCMImplementation** out) override;
    bool GetImplementations(KOSList** out, bool flag) override;
    bool HasImplementation() override;

    // The first implementation that fits `platform`, or null (no reference added).
    KCMImplementationImpl* FindImplementation(const KCM_PLATFORM& platform) const;
    const std::u16string& Name() const { return m_name; }
    const KCM_VERSION& Version() const { return m_version; }
    void SetInstallState(uint32_t state) { m_state = state; }
    bool dependenciesResolved = false;
    // Lets go of the components its dependencies resolved to. Dependencies may form a cycle (a
    // component depending on itself, or two on each other), so whoever resolved them calls this
    // when the component leaves its list.
    void ReleaseDependencies();

private:
    static KDKPtr<KCMImplementationImpl> ReadImplementation(KOSXMLElement* element);
    static KDKPtr<KCMDependencyImpl> ReadDependency(KOSXMLElement* element);

    std::u16string m_filePath;
    std::u16string m_name;
    std::u16string m_title;
    std::u16string m_abstract;
    std::u16string m_webPage;
    KCM_VERSION m_version{};
    KCM_VERSION m_cmVersion{};
    std::map<std::u16string, std::u16string> m_packageInfo;
    uint32_t m_state = 0;
    std::vector<KDKPtr<KCMImplementationImpl>> m_implementations;
};

// Sets the component's install state against the known components (null or empty: the default).
void KCMComputeInstallState(KCMComponentImpl* component, KOSList* known, uint32_t defaultState);
// Resolves the dependencies of the component's fitting implementation against `components`; an
// installed component drops its GROUP dependencies instead. False when one is not found.
bool KCMResolveDependencies(KCMComponentImpl* component, KOSList* components);
// The component of `list` with the component's name and the highest version at least its own,
// with a reference added; null when none.
KCMComponent* KCMFindNewestComponent(KCMComponent* component, KOSList* list);
// The KCMComponent entries of `list` (each with a reference), in list order.
std::vector<KDKPtr<KCMComponent>> KCMComponentList(KOSList* list);
// The name and version of any KCMComponent; false when it has no name.
bool KCMNameAndVersion(KCMComponent* component, std::u16string& name, KCM_VERSION& version);
