#include "kic/KICActivityBucket.h"

#include <algorithm>

#include "KICLessonCommon.h"
#include "kic/KICActivityDataService.h"
#include "kic/KICRandom.h"

namespace {

constexpr char kSource[] = "KICActivityBucket";

bool ValidMode(int32_t mode) { return mode == KIC_ACTIVITY_MODE_TEXT || mode == KIC_ACTIVITY_MODE_IMAGE; }

std::u16string Text(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : std::u16string(); }

} // namespace

// ---- Filters ----------------------------------------------------------------------------------

KICActivityBucketFilter::KICActivityBucketFilter(KICItem* attribute, KICItem* value, bool negated)
    : m_attribute(attribute), m_value(value), m_negated(negated)
{
}

KICActivityBucketFilter::~KICActivityBucketFilter() = default;

bool KICActivityBucketFilter::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(this, id, out, IID_KOSInterface);
}

bool KICActivityBucketFilter::GetAttribute(KICItem** out)
{
    if (out == nullptr) return false;
    *out = m_attribute.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KICActivityBucketFilter::GetValue(KICItem** out)
{
    if (out == nullptr) return false;
    *out = m_value.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KICActivityBucketFilter::GetValueName(const char16_t* key, KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return m_value.IsValid() && m_value->GetPluralName(key, out);
}

bool KICActivityBucketFilter::Matches(const KICValuesMap& values)
{
    if (!m_attribute.IsValid() || !m_value.IsValid()) return m_negated;
    const auto entry = values.find(m_attribute->GetId());
    if (entry == values.end()) return m_negated;
    for (const KDKPtr<KICItem>& v : entry->second)
        if (v.IsValid() && v->GetType() == m_value->GetType() && v->GetId() == m_value->GetId()) return !m_negated;
    return m_negated;
}

// ---- Buckets ----------------------------------------------------------------------------------

KICActivityBucket::KICActivityBucket(const char16_t* locale, const KICBucketFilters* filters, KICAssetBase* assetBase)
    : m_locale(locale), m_hasFilters(filters != nullptr), m_assetBase(assetBase)
{
    if (filters != nullptr) m_filters = *filters;
}

KICActivityBucket::~KICActivityBucket() = default;

bool KICActivityBucket::QueryInterface(const GUID* id, void** out) { return KICAnswerQuery(this, id, out, IID_KOSInterface); }

bool KICActivityBucket::Matches(const KICValuesMap& values)
{
    for (const KDKPtr<KICActivityBucketFilter>& filter : m_filters)
        if (!filter->Matches(values)) return false;
    return true;
}

bool KICActivityBucket::AddItem(KICItem* entity, const KICValuesMap& values, KOSList* attributes)
{
    if (entity == nullptr) return false;
    KDKPtr<KICActivityItem> item;
    item.Attach(new KICActivityItem(m_locale.GetBuffer(), entity, values, attributes, this, m_assetBase.Get()));
    m_items.push_back(item);
    return true;
}

bool KICActivityBucket::RemoveAllItems()
{
    KICActivityItemList items;
    items.swap(m_items);
    for (const KDKPtr<KICActivityItem>& item : items) item->DetachBucket();
    return true;
}

// Calls `visit` on every INDIVIDUAL item and every GROUP member, in item order.
template <class Visit>
void KICActivityBucket::ForEachUnit(Visit visit)
{
    for (const KDKPtr<KICActivityItem>& item : m_items) {
        if (item->GetType() == KIC_ACTIVITY_ITEM_GROUP) {
            for (const KDKPtr<KICActivityItem>& member : item->GetGroupItems()) visit(member.Get(), true);
        } else {
            visit(item.Get(), false);
        }
    }
}

uint32_t KICActivityBucket::CountItems(int32_t mode) { return CountItems(mode, KIC_INCLUSION_ANY); }

uint32_t KICActivityBucket::CountItems(int32_t mode, int32_t inclusion)
{
    if (!ValidMode(mode)) return 0;
    uint32_t count = 0;
    ForEachUnit([&](KICActivityItem* item, bool member) {
        if (!member && mode == KIC_ACTIVITY_MODE_IMAGE && !item->HasImage()) return;
        if (inclusion == KIC_INCLUSION_ANY || item->GetInclusion() == inclusion) ++count;
    });
    return count;
}

uint32_t KICActivityBucket::CountByInclusion(int32_t inclusion)
{
    uint32_t count = 0;
    ForEachUnit([&](KICActivityItem* item, bool) {
        if (item->GetInclusion() == inclusion) ++count;
    });
    return count;
}

uint32_t KICActivityBucket::CountSelected()
{
    uint32_t count = 0;
    ForEachUnit([&](KICActivityItem* item, bool) {
        if (item->IsSelected()) ++count;
    });
    return count;
}

bool KICActivityBucket::ClearSelection()
{
    for (const KDKPtr<KICActivityItem>& item : m_items) {
        item->SetSelected(false);
        for (const KDKPtr<KICActivityItem>& member : item->GetGroupItems()) member->SetSelected(false);
    }
    return true;
}

bool KICActivityBucket::GetItems(int32_t mode, KICActivityItemList& out, int32_t inclusion)
{
    out.clear();
    if (!ValidMode(mode) || (inclusion != KIC_INCLUSION_ANY && (inclusion < 1 || inclusion > 3))) return false;
    ForEachUnit([&](KICActivityItem* item, bool) {
        if (inclusion == KIC_INCLUSION_ANY || item->GetInclusion() == inclusion) out.emplace_back(item);
    });
    return true;
}

bool KICActivityBucket::HasImageItems()
{
    for (const KDKPtr<KICActivityItem>& item : m_items)
        if (item->GetType() == KIC_ACTIVITY_ITEM_GROUP || item->HasImage()) return true;
    return false;
}

bool KICActivityBucket::RemoveTextOnlyItems()
{
    static constexpr char kFunction[] = "KICActivityBucket::RemoveTextOnlyItems";
    KICActivityItemList kept;
    for (const KDKPtr<KICActivityItem>& item : m_items) {
        if (item->GetType() == KIC_ACTIVITY_ITEM_GROUP || item->HasImage()) {
            kept.push_back(item);
        } else {
            KIC_LOG(kFunction, 0, u"Removing text only item [Name=%ls] \n", KICKeyName(item->Entity()).c_str());
            item->DetachBucket();
        }
    }
    m_items.swap(kept);
    return true;
}

bool KICActivityBucket::FitCapacity(bool imagesAvailable)
{
    uint32_t usable;
    if (imagesAvailable) {
        RemoveTextOnlyItems();
        usable = CountItems(KIC_ACTIVITY_MODE_IMAGE);
    } else {
        usable = CountItems(KIC_ACTIVITY_MODE_TEXT);
    }
    if (usable < m_capacity) m_capacity = usable;
    return true;
}

bool KICActivityBucket::FindItem(const KIC_ACTIVITY_ITEM_DTO& key, KDKPtr<KICActivityItem>& out)
{
    out.Release();
    const std::u16string name = key.Name.GetBuffer();
    const std::u16string signature = key.Signature.GetBuffer();
    auto signatureOf = [](KICActivityItem* item) {
        KDKPtr<KOSString> s;
        return item->GetImageSignature(&s) ? Text(s.Get()) : std::u16string();
    };
    for (const KDKPtr<KICActivityItem>& item : m_items) {
        if (KICKeyName(item->Entity()) != name) continue;
        if (signature.empty() || signatureOf(item.Get()) == signature) {
            out = item;
            return true;
        }
        for (const KDKPtr<KICActivityItem>& member : item->GetGroupItems()) {
            if (signatureOf(member.Get()) == signature) {
                out = member;
                return true;
            }
        }
    }
    return false;
}

bool KICActivityBucket::SetItemInclusion(int32_t inclusion, const KIC_ACTIVITY_ITEM_DTO& key)
{
    KDKPtr<KICActivityItem> item;
    if (!FindItem(key, item)) return false;
    item->SetInclusion(inclusion);
    return true;
}

bool KICActivityBucket::SelectItem(const KIC_ACTIVITY_ITEM_DTO& key, KDKPtr<KICActivityItem>& out)
{
    if (!FindItem(key, out)) return false;
    ++m_capacity;
    out->SetSelected(true);
    return true;
}

bool KICActivityBucket::CanSetInclusion(int32_t mode, const KICActivityItemList& items, int32_t inclusion)
{
    const int64_t count = static_cast<int64_t>(items.size());
    switch (inclusion) {
    case KIC_INCLUSION_EITHER:
        return true;
    case KIC_INCLUSION_INCLUDE:
        return count <= static_cast<int64_t>(m_capacity) - CountByInclusion(KIC_INCLUSION_INCLUDE);
    case KIC_INCLUSION_EXCLUDE:
        return count <= static_cast<int64_t>(CountItems(mode)) - CountSelected() -
                            CountItems(mode, KIC_INCLUSION_EXCLUDE);
    default:
        return false;
    }
}

bool KICActivityBucket::CollectPoolCandidates(const KICActivityItemList& items, int32_t mode, uint32_t& count,
                                              KICActivityItemList& pool, KICActivityItemList& candidates)
{
    for (const KDKPtr<KICActivityItem>& item : items) {
        if (count >= m_capacity) break;
        if (item->GetType() == KIC_ACTIVITY_ITEM_GROUP) {
            CollectPoolCandidates(item->GetGroupItems(), mode, count, pool, candidates);
            continue;
        }
        if (item->IsSelected() || item->GetInclusion() == KIC_INCLUSION_EXCLUDE) continue;
        if (item->GetInclusion() == KIC_INCLUSION_INCLUDE) {
            item->SetSelected(true);
            ++count;
            pool.push_back(item);
        } else if (mode == KIC_ACTIVITY_MODE_TEXT || item->HasImage()) {
            candidates.push_back(item);
        }
    }
    return true;
}

void KICActivityBucket::PickRandomItems(const KICActivityItemList& candidates, uint32_t count,
                                        KICActivityItemList& pool)
{
    const size_t m = candidates.size();
    if (count >= m) {
        for (const KDKPtr<KICActivityItem>& c : candidates) {
            c->SetSelected(true);
            pool.push_back(c);
        }
        return;
    }
    KICRandom& random = KICRandom::Shared();
    random.Reseed();
    uint32_t taken = 0;
    // The generator's numbers stop at 32767: past that many candidates, or after a run of draws
    // that found nothing new, the rest are taken in order so that the loop ends.
    for (size_t draws = 0; taken < count && draws < 64 * m; ++draws) {
        const KDKPtr<KICActivityItem>& c = candidates[random.Next() % m];
        if (c->IsSelected()) continue;
        c->SetSelected(true);
        pool.push_back(c);
        ++taken;
    }
    for (size_t i = 0; taken < count && i < m; ++i) {
        if (candidates[i]->IsSelected()) continue;
        candidates[i]->SetSelected(true);
        pool.push_back(candidates[i]);
        ++taken;
    }
}

bool KICActivityBucket::FillChoicePool(int32_t mode, KICActivityItemList& out)
{
    out.clear();
    if (!ValidMode(mode)) return false;
    uint32_t count = CountSelected();
    KICActivityItemList candidates;
    CollectPoolCandidates(m_items, mode, count, out, candidates);
    if (count >= m_capacity) return true;
    PickRandomItems(candidates, m_capacity - count, out);
    return true;
}

uint32_t KICActivityBucket::ClearSelectedNotIncluded(uint32_t count, KICActivityItemList& removed)
{
    static constexpr char kFunction[] = "KICActivityBucket::ClearSelectedNotIncluded";
    KIC_LOG(kFunction, 0, u"Remove following items from pool:\n");
    if (count == 0) return 0;
    auto walk = [&](auto& self, const KICActivityItemList& items) -> void {
        for (const KDKPtr<KICActivityItem>& item : items) {
            if (count == 0) return;
            if (item->IsSelected() && item->GetInclusion() != KIC_INCLUSION_INCLUDE) {
                item->SetSelected(false);
                removed.push_back(item);
                item->Print();
                --count;
            } else if (item->GetType() == KIC_ACTIVITY_ITEM_GROUP) {
                self(self, item->GetGroupItems());
            }
        }
    };
    walk(walk, m_items);
    return static_cast<uint32_t>(removed.size());
}

bool KICActivityBucket::SetInclusionSetting(int32_t mode, const KICActivityItemList& items, int32_t inclusion,
                                            KICActivityItemList& added, KICActivityItemList& removed)
{
    static constexpr char kFunction[] = "KICActivityBucket::SetInclusionSetting";
    switch (inclusion) {
    case KIC_INCLUSION_EITHER:
        KIC_LOG(kFunction, 0, u"Set EITHER\n");
        for (const KDKPtr<KICActivityItem>& item : items) item->SetInclusion(KIC_INCLUSION_EITHER);
        return true;
    case KIC_INCLUSION_INCLUDE: {
        KIC_LOG(kFunction, 0, u"Set INCLUDE\n");
        KIC_LOG(kFunction, 0, u"Adding following items to pool:\n");
        added.clear();
        removed.clear();
        for (const KDKPtr<KICActivityItem>& item : items) {
            if (item->IsSelected()) continue;
            added.push_back(item);
            item->Print();
        }
        for (const KDKPtr<KICActivityItem>& item : items) item->SetInclusion(KIC_INCLUSION_INCLUDE);
        ClearSelectedNotIncluded(static_cast<uint32_t>(added.size()), removed);
        for (const KDKPtr<KICActivityItem>& item : added) item->SetSelected(true);
        return true;
    }
    case KIC_INCLUSION_EXCLUDE: {
        KIC_LOG(kFunction, 0, u"Set EXCLUDE\n");
        KIC_LOG(kFunction, 0, u"Remove following items from pool:\n");
        removed.clear();
        for (const KDKPtr<KICActivityItem>& item : items) {
            if (!item->IsSelected()) continue;
            removed.push_back(item);
            item->Print();
        }
        for (const KDKPtr<KICActivityItem>& item : removed) item->SetSelected(false);
        for (const KDKPtr<KICActivityItem>& item : items) item->SetInclusion(KIC_INCLUSION_EXCLUDE);
        return FillChoicePool(mode, added);
    }
    default:
        return false;
    }
}

std::u16string KICActivityBucket::Property(const char16_t* key)
{
    std::u16string text;
    for (const KDKPtr<KICActivityBucketFilter>& filter : m_filters) {
        if (filter->IsNegated()) continue;
        KDKPtr<KOSString> name;
        filter->GetValueName(key, &name);
        if (text.empty())
            text = Text(name.Get());
        else
            text += u":" + Text(name.Get());
    }
    return text;
}

bool KICActivityBucket::GetProperty(const char16_t* key, KOSString** out) { return KICNewString(Property(key).c_str(), out); }

// ---- Bucket views -----------------------------------------------------------------------------

KICActivityBucketDAO::KICActivityBucketDAO(KICActivityBucket* bucket, KICActivityDataService* service,
                                           int32_t sequenceNumber)
    : m_bucket(bucket), m_service(service), m_sequenceNumber(sequenceNumber)
{
}

KICActivityBucketDAO::~KICActivityBucketDAO() = default;

bool KICActivityBucketDAO::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(this, id, out, IID_KOSInterface);
}

bool KICActivityBucketDAO::ValidSequenceNumber()
{
    return m_service != nullptr &&
           m_service->ViewIsCurrent(m_sequenceNumber, "KICActivityBucketDAO", "KICActivityBucketDAO::ValidSequenceNumber");
}

uint32_t KICActivityBucketDAO::CountSelected() { return ValidSequenceNumber() ? m_bucket->CountSelected() : 0; }

bool KICActivityBucketDAO::GetProperty(const char16_t* key, KOSString** out)
{
    if (out != nullptr) *out = nullptr;
    return ValidSequenceNumber() && m_bucket->GetProperty(key, out);
}

uint32_t KICActivityBucketDAO::CountItems(int32_t mode, int32_t inclusion)
{
    if (!ValidSequenceNumber()) return 0;
    return inclusion == KIC_INCLUSION_ANY ? m_bucket->CountItems(mode) : m_bucket->CountItems(mode, inclusion);
}
