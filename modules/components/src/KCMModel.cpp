// The rules of the component model: versions, sizes, install state, the system an
// implementation must fit, dependency resolution and the newest of a name.
#include <sys/utsname.h>

#include <cstring>
#include <limits>

#include "KCMComponentImpl.h"
#include "kdk/KDKCore.h"

namespace {

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// One decimal number as scanf's %d and atoi read it: blanks, a sign, digits. False when no digit
// follows; `value` is 0 when the number leaves the i32 range.
bool ReadNumber(const std::u16string& text, size_t& at, int32_t& value)
{
    while (at < text.size() && IsSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    if (at >= text.size() || text[at] < u'0' || text[at] > u'9') return false;
    int64_t magnitude = 0;
    bool overflow = false;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        if (!overflow) magnitude = magnitude * 10 + (text[at] - u'0');
        if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) overflow = true;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    value = overflow || signedValue > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(signedValue);
    return true;
}

template <class F>
void ForEach(KOSList* list, F&& visit)
{
    for (const KDKPtr<KCMComponent>& component : KCMComponentList(list))
        if (!visit(component.Get())) break;
}

} // namespace

std::vector<KDKPtr<KCMComponent>> KCMComponentList(KOSList* list)
{
    std::vector<KDKPtr<KCMComponent>> out;
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || !list->GetEnumeration(&items) || !items.IsValid()) return out;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KCMComponent> component;
        if (!items->GetNextElement(&item)) break;
        if (item != nullptr && item->QueryInterface(&IID_KCMComponent, reinterpret_cast<void**>(&component)) &&
            component.IsValid())
            out.push_back(component);
    }
    return out;
}

KCM_PLATFORM KCMRunningPlatform()
{
    KCM_PLATFORM platform{KCM_OS_LINUX, KCM_PROCESSOR_OTHER, {}};
    if (KDKSystem.IsValid()) KDKSystem->GetOSVersion(&platform.version);
    utsname name{};
    if (uname(&name) == 0) {
        if (std::strcmp(name.machine, "x86_64") == 0)
            platform.processor = KCM_PROCESSOR_X64;
        else if (name.machine[0] == 'i' && std::strcmp(name.machine + 2, "86") == 0)
            platform.processor = KCM_PROCESSOR_X86;
    }
    return platform;
}

KCM_VERSION KCMParseVersion(const std::u16string& text)
{
    int32_t numbers[4] = {};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != u',') break;
            ++at;
        }
        if (!ReadNumber(text, at, numbers[i])) break;
    }
    return KCM_VERSION{static_cast<uint32_t>(numbers[0]), static_cast<uint32_t>(numbers[1]),
                       static_cast<uint32_t>(numbers[3]), static_cast<uint32_t>(numbers[2])};
}

int KCMCompareVersions(const KCM_VERSION& a, const KCM_VERSION& b)
{
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.build != b.build) return a.build < b.build ? -1 : 1;
    return 0;
}

int32_t KCMParseSize(const std::u16string& text)
{
    size_t at = 0;
    int32_t value = 0;
    return ReadNumber(text.substr(0, 255), at, value) ? value : 0;
}

bool KCMNameAndVersion(KCMComponent* component, std::u16string& name, KCM_VERSION& version)
{
    KDKPtr<KOSString> text;
    if (component == nullptr || !component->GetName(&text) || !text.IsValid()) return false;
    name = text->GetBuffer();
    component->GetVersion(&version);
    return true;
}

void KCMComputeInstallState(KCMComponentImpl* component, KOSList* known, uint32_t defaultState)
{
    uint32_t state = defaultState;
    ForEach(known, [&](KCMComponent* entry) {
        std::u16string name;
        KCM_VERSION version{};
        if (KCMNameAndVersion(entry, name, version) && name == component->Name() &&
            KCMCompareVersions(component->Version(), version) > 0) {
            const uint32_t entryState = entry->GetInstallState();
            if (entryState == KCM_STATE_INSTALLED || entryState == KCM_STATE_UPDATE)
                state = version.major == component->Version().major ? KCM_STATE_UPDATE : KCM_STATE_AVAILABLE;
            else
                state = KCM_STATE_AVAILABLE;
        }
        return true;
    });
    component->SetInstallState(state);
}

bool KCMDependencyImpl::Resolve(KOSList* components)
{
    bool result = true;
    m_resolved.clear();
    for (auto pending = m_pending.begin(); pending != m_pending.end();) {
        if (components == nullptr) {
            pending = m_pending.erase(pending);
            continue;
        }
        KDKPtr<KCMComponent> found;
        ForEach(components, [&](KCMComponent* entry) {
            std::u16string name;
            KCM_VERSION version{};
            if (!KCMNameAndVersion(entry, name, version) || name != (*pending)->Name() ||
                KCMCompareVersions(version, (*pending)->Version()) < 0)
                return true;
            found = entry;
            return false;
        });
        if (!found.IsValid()) {
            result = false;
            break;
        }
        m_resolved.push_back(found);
        pending = m_pending.erase(pending);
    }
    return result;
}

void KCMComponentImpl::ReleaseDependencies()
{
    for (const KDKPtr<KCMImplementationImpl>& implementation : m_implementations)
        for (const KDKPtr<KCMDependencyImpl>& dependency : implementation->m_dependencies) dependency->ReleaseResolved();
    dependenciesResolved = false;
}

bool KCMResolveDependencies(KCMComponentImpl* component, KOSList* components)
{
    if (component->dependenciesResolved) return true;
    KCMImplementationImpl* implementation = component->FindImplementation(KCMRunningPlatform());
    if (implementation == nullptr) return true;
    for (const KDKPtr<KCMDependencyImpl>& dependency : implementation->m_dependencies) {
        if (component->GetInstallState() == KCM_STATE_INSTALLED && dependency->GetAction() == KCM_ACTION_GROUP) {
            dependency->Resolve(nullptr);
            continue;
        }
        if (!dependency->Resolve(components)) return false;
        component->dependenciesResolved = true;
    }
    return true;
}

KCMComponent* KCMFindNewestComponent(KCMComponent* component, KOSList* list)
{
    std::u16string name;
    KCM_VERSION bar{};
    if (!KCMNameAndVersion(component, name, bar)) return nullptr;
    KDKPtr<KCMComponent> newest;
    ForEach(list, [&](KCMComponent* entry) {
        std::u16string entryName;
        KCM_VERSION version{};
        if (KCMNameAndVersion(entry, entryName, version) && entryName == name && KCMCompareVersions(version, bar) >= 0) {
            newest = entry;
            bar = version;
        }
        return true;
    });
    KCMComponent* result = newest.Get();
    if (result != nullptr) result->AddRef();
    return result;
}
