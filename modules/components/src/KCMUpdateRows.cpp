#include "KCMUpdateRows.h"

#include <cstdio>

#include "KCMComponentImpl.h"
#include "kpl/text.h"

namespace {

// The dependencies of the component's fitting implementation, each with a reference.
std::vector<KDKPtr<KCMDependency>> Dependencies(KCMComponent* component)
{
    std::vector<KDKPtr<KCMDependency>> out;
    KDKPtr<KCMImplementation> implementation;
    KDKPtr<KOSList> list;
    if (component == nullptr || !component->GetImplementation(&implementation) || !implementation.IsValid() ||
        !implementation->GetDependencies(&list, true) || !list.IsValid())
        return out;
    KDKPtr<KOSEnumeration> items;
    if (!list->GetEnumeration(&items) || !items.IsValid()) return out;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed
        KDKPtr<KCMDependency> dependency;
        if (!items->GetNextElement(&item)) break;
        if (item != nullptr && item->QueryInterface(&IID_KCMDependency, reinterpret_cast<void**>(&dependency)) &&
            dependency.IsValid())
            out.push_back(dependency);
    }
    return out;
}

std::vector<KDKPtr<KCMComponent>> ComponentsOf(KCMDependency* dependency)
{
    KDKPtr<KOSList> list;
    if (!dependency->GetComponents(&list, true) || !list.IsValid()) return {};
    return KCMComponentList(list.Get());
}

uint64_t VersionKey(const KCM_VERSION& v)
{
    return (uint64_t{v.major} << 40) ^ (uint64_t{v.minor} << 20) ^ v.build;
}

void Spread(KCMComponent* component, bool checking,
            const std::function<void(KCMComponent*, bool)>& setRows, std::set<KCMComponent*>& spread)
{
    if (!spread.insert(component).second) return;
    for (const KDKPtr<KCMDependency>& dependency : Dependencies(component)) {
        const bool group = dependency->GetAction() == KCM_ACTION_GROUP;
        for (const KDKPtr<KCMComponent>& named : ComponentsOf(dependency.Get())) {
            if (!group) Spread(named.Get(), checking, setRows, spread);
            if (checking ? !group : group) setRows(named.Get(), checking);
        }
    }
}

} // namespace

std::u16string KCMSizeText(uint32_t kilobytes, const std::u16string& suffix)
{
    char number[32];
    if (kilobytes < 1000)
        std::snprintf(number, sizeof number, "%u", kilobytes);
    else
        std::snprintf(number, sizeof number, "%u,%.3u", kilobytes / 1000, kilobytes % 1000);
    return kpl::FromUtf8(number) + u" " + suffix;
}

std::u16string KCMVersionText(const KCM_VERSION& version)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%.2u", version.major, version.minor);
    return kpl::FromUtf8(text);
}

bool KCMOfferedOnPage(KCMComponent* component)
{
    for (const KDKPtr<KCMDependency>& dependency : Dependencies(component))
        if (dependency->GetAction() == KCM_ACTION_GROUP) return true;
    return false;
}

KCMDownloadSizer::KCMDownloadSizer(KOSList* installed)
{
    if (installed == nullptr) return;
    for (const KDKPtr<KCMComponent>& component : KCMComponentList(installed)) {
        std::u16string name;
        KCM_VERSION version{};
        if (KCMNameAndVersion(component.Get(), name, version)) m_installed.emplace(name, VersionKey(version));
    }
}

bool KCMDownloadSizer::IsInstalled(KCMComponent* component) const
{
    std::u16string name;
    KCM_VERSION version{};
    return KCMNameAndVersion(component, name, version) && m_installed.count({name, VersionKey(version)}) != 0;
}

uint32_t KCMDownloadSizer::Size(KCMComponent* component)
{
    if (component == nullptr || component->GetInstallState() == KCM_STATE_INSTALLED) return 0;
    return Reached(component, true);
}

uint32_t KCMDownloadSizer::Reached(KCMComponent* component, bool firstLevel)
{
    if (!m_counted.insert(component).second || IsInstalled(component)) return 0;
    uint32_t size = 0;
    KDKPtr<KCMImplementation> implementation;
    if (component->GetImplementation(&implementation) && implementation.IsValid() && implementation->GetDiskSize() > 0)
        size = static_cast<uint32_t>(implementation->GetDiskSize());
    for (const KDKPtr<KCMDependency>& dependency : Dependencies(component)) {
        if (firstLevel && dependency->GetAction() != KCM_ACTION_GROUP) continue;
        for (const KDKPtr<KCMComponent>& named : ComponentsOf(dependency.Get()))
            size += Reached(named.Get(), false);
    }
    return size;
}

void KCMSpreadCheck(KCMComponent* component, bool checking,
                    const std::function<void(KCMComponent* component, bool checked)>& setRows)
{
    if (component == nullptr) return;
    std::set<KCMComponent*> spread;
    Spread(component, checking, setRows, spread);
}
