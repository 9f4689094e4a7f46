// Stand-ins of the application manager for tests of programs that list and start the suite's
// applications: manifests with a system name, a display name, a target and PARAM values, running
// instances that record their activations, and launches recorded instead of made. They are
// neither counted nor deleted: the test keeps them. The SDK must be connected (strings come from
// its object factory).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSApplication.h"
#include "kos/KOSObjectFactory.h"

inline KDKPtr<KOSString> StandInString(const std::u16string& text)
{
    KDKPtr<KOSString> s;
    KDKObjectFactory->CreateString(text.c_str(), &s);
    return s;
}

inline bool StandInGive(const std::u16string& text, KOSString** out)
{
    KDKPtr<KOSString> s = StandInString(text);
    *out = s.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

// A running instance that records the command lines it is activated with.
class StandInInstance final : public KOSApplicationInstance {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* iid, void** out) override
    {
        *out = (*iid == IID_KOSApplicationInstance || *iid == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    bool GetApplication(KOSApplication**) override { return false; }
    uint32_t GetProcessId() override { return 1; }
    bool Activate(const char16_t* commandLine) override
    {
        activations.push_back(commandLine != nullptr ? commandLine : u"(none)");
        return true;
    }
    bool Close(bool) override { return true; }
    bool WaitForExit(uint32_t) override { return true; }
    std::vector<std::u16string> activations;
};

// One manifest: a system name, a display name, a target and its PARAM values; records launches.
class StandInApplication final : public KOSApplication {
public:
    StandInApplication(std::u16string id, std::u16string name, std::map<std::u16string, std::u16string> params)
        : id(std::move(id)), name(std::move(name)), params(std::move(params))
    {
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* iid, void** out) override
    {
        *out = (*iid == IID_KOSApplication || *iid == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    bool AddListener(KOSEventListener*) override { return true; }
    bool RemoveListener(KOSEventListener*) override { return true; }
    bool HasListener(KOSEventListener*) override { return false; }
    uint32_t GetFlags() override { return KOS_APPLICATION_SYSINSTANCE; }
    bool GetSystemName(KOSString** out) override { return StandInGive(id, out); }
    bool GetName(KOSString** out) override { return StandInGive(name, out); }
    bool GetManifestPath(KOSString** out) override { return StandInGive(manifest, out); }
    bool GetTarget(KOSString** out) override { return StandInGive(target, out); }
    bool GetAttribute(const char16_t* key, KOSString** out) override
    {
        auto it = params.find(key);
        *out = nullptr;
        return it != params.end() && StandInGive(it->second, out);
    }
    bool FindInstance(uint32_t, KOSApplicationInstance**) override { return false; }
    bool GetInstances(KOSList** out) override
    {
        if (!KDKObjectFactory->CreateList(out)) return false;
        for (StandInInstance* i : running) (*out)->AddTail(i);
        return true;
    }
    bool RemoveInstances(bool) override { return true; }
    bool Launch(const char16_t* commandLine, KOSApplicationInstance** out) override
    {
        launches.push_back(commandLine != nullptr ? commandLine : u"(none)");
        *out = nullptr;
        return false;
    }

    std::u16string id, name, target = u"/nonexistent/program", manifest;
    std::map<std::u16string, std::u16string> params;
    std::vector<StandInInstance*> running;
    std::vector<std::u16string> launches;
};

class StandInApplicationManager final : public KOSApplicationManager {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* iid, void** out) override
    {
        *out = (*iid == IID_KOSApplicationManager || *iid == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    bool AddListener(KOSEventListener*) override { return true; }
    bool RemoveListener(KOSEventListener*) override { return true; }
    bool HasListener(KOSEventListener*) override { return false; }
    bool GetApplications(KOSList** out, uint32_t) override
    {
        if (!KDKObjectFactory->CreateList(out)) return false;
        for (StandInApplication* a : applications) (*out)->AddTail(a);
        return true;
    }
    bool GetApplication(const char16_t* systemName, KOSApplication** out) override
    {
        *out = nullptr;
        for (StandInApplication* a : applications)
            if (a->id == systemName) *out = a;
        return *out != nullptr;
    }
    bool GetCurrentApplication(KOSApplicationInstance**) override { return false; }
    bool FindInstance(uint32_t, KOSApplicationInstance**) override { return false; }
    bool RemoveInstances(bool) override { return true; }

    std::vector<StandInApplication*> applications;
};
