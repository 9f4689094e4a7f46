// The known components: adding, loading a folder of descriptors and listing by state.
#include "KCMKnownComponents.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "kdk/KDKCore.h"
#include "kos/KOSDebug.h"
#include "kpl/text.h"

namespace {

void ReleaseDependencies(KCMComponent* component)
{
    if (auto* impl = dynamic_cast<KCMComponentImpl*>(component)) impl->ReleaseDependencies();
}

} // namespace

KCMKnownComponents::~KCMKnownComponents()
{
    if (m_list.IsValid())
        for (const KDKPtr<KCMComponent>& entry : KCMComponentList(m_list.Get())) ReleaseDependencies(entry.Get());
}

KOSList* KCMKnownComponents::List()
{
    if (!m_list.IsValid() && KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&m_list);
    return m_list.Get();
}

void KCMKnownComponents::Add(KCMComponent* component)
{
    KOSList* list = List();
    std::u16string name;
    KCM_VERSION version{};
    if (list == nullptr || !KCMNameAndVersion(component, name, version)) return;
    // An older offer is replaced in place; an older installed one stays beside the new one.
    bool named = false;
    KDKPtr<KCMComponent> olderInstalled, olderOffer;
    for (const KDKPtr<KCMComponent>& entry : KCMComponentList(list)) {
        std::u16string entryName;
        KCM_VERSION entryVersion{};
        if (!KCMNameAndVersion(entry.Get(), entryName, entryVersion) || entryName != name) continue;
        named = true;
        if (KCMCompareVersions(entryVersion, version) >= 0) continue;
        if (entry->GetInstallState() == KCM_STATE_INSTALLED) {
            if (!olderInstalled.IsValid()) olderInstalled = entry;
        } else if (!olderOffer.IsValid()) {
            olderOffer = entry;
        }
    }
    if (olderOffer.IsValid()) {
        list->InsertAfter(olderOffer.Get(), component);
        list->Remove(olderOffer.Get());
        ReleaseDependencies(olderOffer.Get());
    } else if (!named || olderInstalled.IsValid()) {
        list->AddTail(component);
    }
}

void KCMKnownComponents::ForgetOffers()
{
    KOSList* list = List();
    if (list == nullptr) return;
    for (const KDKPtr<KCMComponent>& entry : KCMComponentList(list))
        if (entry->GetInstallState() != KCM_STATE_INSTALLED) {
            list->Remove(entry.Get());
            ReleaseDependencies(entry.Get());
        }
}

bool KCMKnownComponents::Load(const std::u16string& folder, uint32_t defaultState)
{
    std::vector<std::filesystem::path> descriptors;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kpl::ToUtf8(folder), error))
        if (entry.is_regular_file(error) && entry.path().extension() == ".kcd") descriptors.push_back(entry.path());
    if (error || descriptors.empty()) return true;
    std::sort(descriptors.begin(), descriptors.end());

    KOSList* known = List();
    KDKPtr<KOSList> working;
    if (known == nullptr || !KDKObjectFactory->CreateList(&working)) return false;
    for (const KDKPtr<KCMComponent>& entry : KCMComponentList(known)) working->AddTail(entry.Get());
    std::vector<KDKPtr<KCMComponentImpl>> added;
    for (const std::filesystem::path& path : descriptors) {
        KDKPtr<KCMComponentImpl> component;
        component.Attach(KCMComponentImpl::ParseKCDFile(kpl::FromUtf8(path.string()).c_str(), known, defaultState));
        if (!component.IsValid()) {
            if (KDKDebug.IsValid())
                KDKDebug->Log(__FILE__, __LINE__, "KCMComponentManagerImpl::CreateComponents", KOS_LOG_FAILURE,
                              KOS_LOG_RING, 0, this, u"Error loading KCD file from: %ls", folder.c_str());
            continue;
        }
        KDKPtr<KCMComponent> newest;
        newest.Attach(KCMFindNewestComponent(component.Get(), known));
        if (newest.IsValid()) continue;
        working->AddTail(static_cast<KCMComponent*>(component.Get()));
        added.push_back(component);
    }
    for (size_t i = 0; i < added.size(); ++i) {
        if (!KCMResolveDependencies(added[i].Get(), working.Get())) {
            // The rest are not added: let them go of what they resolved so far.
            for (size_t j = i; j < added.size(); ++j) added[j]->ReleaseDependencies();
            return false;
        }
        Add(added[i].Get());
    }
    return true;
}

bool KCMKnownComponents::Get(uint32_t stateMask, KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    for (const KDKPtr<KCMComponent>& entry : KCMComponentList(List()))
        if ((entry->GetInstallState() & stateMask) != 0) (*out)->AddTail(entry.Get());
    return true;
}
