#include "kic/KICActivityBucketList.h"

#include <algorithm>

#include "KICLessonCommon.h"

namespace {

constexpr char kSource[] = "KICActivityBucketList";

} // namespace

KICActivityBucketList::KICActivityBucketList(const char16_t* locale, KICAssetBase* assetBase, uint32_t poolSize,
                                             uint32_t distractorCount)
    : m_locale(locale), m_poolSize(poolSize), m_distractorCount(distractorCount), m_assetBase(assetBase)
{
    m_distractor.Attach(new KICActivityBucket(m_locale.GetBuffer(), nullptr, assetBase));
    m_distractor->SetCapacity(distractorCount);
}

KICActivityBucketList::~KICActivityBucketList()
{
    for (const KDKPtr<KICActivityBucket>& bucket : m_buckets) bucket->RemoveAllItems();
    m_distractor->RemoveAllItems();
}

bool KICActivityBucketList::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(this, id, out, IID_KOSInterface);
}

KICActivityBucketVector KICActivityBucketList::GetBuckets() const
{
    KICActivityBucketVector all = m_buckets;
    all.push_back(m_distractor);
    return all;
}

bool KICActivityBucketList::AddBucket(const KICBucketFilters& filters) { return AddBuckets({filters}); }

bool KICActivityBucketList::AddBuckets(const std::vector<KICBucketFilters>& filters)
{
    for (const KICBucketFilters& f : filters) {
        KDKPtr<KICActivityBucket> bucket;
        bucket.Attach(new KICActivityBucket(m_locale.GetBuffer(), &f, m_assetBase.Get()));
        m_buckets.push_back(bucket);
    }
    ShareOutPool();
    return true;
}

// q = P / n to every bucket and one more to the first P - q n; at least 1 each.
void KICActivityBucketList::ShareOutPool()
{
    const uint32_t n = static_cast<uint32_t>(m_buckets.size());
    if (n == 0) return;
    uint32_t share = m_poolSize / n;
    uint32_t rest = m_poolSize - share * n;
    if (share == 0) {
        share = 1;
        rest = 0;
    }
    for (const KDKPtr<KICActivityBucket>& b : m_buckets) {
        if (rest > 0) {
            b->SetCapacity(share + 1);
            --rest;
        } else {
            b->SetCapacity(share);
        }
    }
}

KIC_ADD_ITEM_RESULT KICActivityBucketList::AddItem(KICItem* entity, const KICValuesMap& values, KOSList* attributes)
{
    if (entity == nullptr) return KIC_ADD_ITEM_DROPPED;
    KICActivityBucket* match = nullptr;
    for (const KDKPtr<KICActivityBucket>& bucket : m_buckets) {
        if (!bucket->Matches(values)) continue;
        if (match != nullptr) return KIC_ADD_ITEM_DROPPED;
        match = bucket.Get();
    }
    if (match != nullptr) return match->AddItem(entity, values, attributes) ? KIC_ADD_ITEM_CATEGORY : KIC_ADD_ITEM_DROPPED;
    return m_distractor->AddItem(entity, values, attributes) ? KIC_ADD_ITEM_DISTRACTOR : KIC_ADD_ITEM_DROPPED;
}

bool KICActivityBucketList::HasImageItems()
{
    for (const KDKPtr<KICActivityBucket>& bucket : GetBuckets())
        if (bucket->HasImageItems()) return true;
    return false;
}

bool KICActivityBucketList::FitCapacities()
{
    const bool images = HasImageItems();
    m_distractor->FitCapacity(images);
    for (const KDKPtr<KICActivityBucket>& bucket : m_buckets) bucket->FitCapacity(images);
    return true;
}

bool KICActivityBucketList::ResetSelection()
{
    for (const KDKPtr<KICActivityBucket>& bucket : GetBuckets()) {
        bucket->ClearSelection();
        bucket->SetCapacity(0);
    }
    return true;
}

bool KICActivityBucketList::FillChoicePool(int32_t mode, KICActivityItemList& out)
{
    out.clear();
    if (GetPoolSize() == 0) return false;
    KICActivityItemList selected;
    for (const KDKPtr<KICActivityBucket>& bucket : GetBuckets()) {
        bucket->ClearSelection();
        bucket->FillChoicePool(mode, selected);
        out.insert(out.end(), selected.begin(), selected.end());
    }
    return true;
}

uint32_t KICActivityBucketList::UnSelect(const KICActivityItemList& items, bool resetIncluded)
{
    static constexpr char kFunction[] = "KICActivityBucketList::UnSelect";
    for (const KDKPtr<KICActivityItem>& item : items) {
        item->SetSelected(false);
        if (resetIncluded && item->GetInclusion() == KIC_INCLUSION_INCLUDE) item->SetInclusion(KIC_INCLUSION_EITHER);
        KICActivityBucket* bucket = item->Bucket();
        if (bucket == nullptr) continue;
        if (bucket->GetCapacity() == 0)
            KIC_LOG(kFunction, 2, u"Bucket capacity would be negative\n");
        else
            bucket->SetCapacity(bucket->GetCapacity() - 1);
    }
    return static_cast<uint32_t>(items.size());
}

bool KICActivityBucketList::ReplaceItems(int32_t mode, KICActivityBucket* bucket, uint32_t count,
                                         const KICActivityItemList& items, KICActivityItemList& added)
{
    added.clear();
    if (count == 0) return false;
    if (bucket != nullptr) {
        const uint32_t capacity = bucket->GetCapacity();
        bucket->SetCapacity(capacity + count);
        if (!bucket->FillChoicePool(mode, added)) {
            bucket->SetCapacity(capacity);
            return false;
        }
        if (added.size() < count) {
            for (const KDKPtr<KICActivityItem>& item : added) item->SetSelected(false);
            added.clear();
            bucket->SetCapacity(capacity);
            return false;
        }
    }
    UnSelect(items, true);
    return true;
}

bool KICActivityBucketList::SetInclusionSetting(int32_t mode, const KICActivityItemList& items, int32_t inclusion,
                                                KICActivityItemList& added, KICActivityItemList& removed)
{
    static constexpr char kFunction[] = "KICActivityBucketList::SetInclusionSetting";
    added.clear();
    removed.clear();
    // The items by bucket, in the order the buckets first appear; items already at the
    // inclusion are left out.
    std::vector<std::pair<KICActivityBucket*, KICActivityItemList>> groups;
    for (const KDKPtr<KICActivityItem>& item : items) {
        if (!item.IsValid() || item->GetInclusion() == inclusion) continue;
        KICActivityBucket* bucket = item->Bucket();
        auto group = std::find_if(groups.begin(), groups.end(), [bucket](const auto& g) { return g.first == bucket; });
        if (group == groups.end()) group = groups.insert(groups.end(), {bucket, {}});
        group->second.push_back(item);
    }
    for (auto& [bucket, group] : groups)
        if (bucket == nullptr || !bucket->CanSetInclusion(mode, group, inclusion)) return false;
    KICActivityItemList bucketAdded, bucketRemoved;
    for (auto& [bucket, group] : groups) {
        if (!bucket->SetInclusionSetting(mode, group, inclusion, bucketAdded, bucketRemoved)) {
            KIC_LOG(kFunction, 2, u"Error setting inclusion setting");
            return false;
        }
        added.insert(added.end(), bucketAdded.begin(), bucketAdded.end());
        removed.insert(removed.end(), bucketRemoved.begin(), bucketRemoved.end());
        bucketAdded.clear();
        bucketRemoved.clear();
    }
    return true;
}

bool KICActivityBucketList::SetInclusionSetting(int32_t inclusion, const KICActivityItemKeys& keys)
{
    static constexpr char kFunction[] = "KICActivityBucketList::SetInclusionSetting";
    bool ok = true;
    const KICActivityBucketVector buckets = GetBuckets();
    for (const KIC_ACTIVITY_ITEM_DTO& key : keys) {
        bool found = false;
        for (const KDKPtr<KICActivityBucket>& bucket : buckets)
            if ((found = bucket->SetItemInclusion(inclusion, key))) break;
        if (!found) {
            KIC_LOG(kFunction, 2, u"Failure to set include/exclude: Activity bucket not found for item [%ls:%ls]\n",
                    key.Name.GetBuffer(), key.Signature.GetBuffer());
            ok = false;
        }
    }
    return ok;
}

bool KICActivityBucketList::SetSelected(const KICActivityItemKeys& keys, KICActivityItemList& out)
{
    static constexpr char kFunction[] = "KICActivityBucketList::SetSelected";
    out.clear();
    ResetSelection();
    bool ok = true;
    const KICActivityBucketVector buckets = GetBuckets();
    for (const KIC_ACTIVITY_ITEM_DTO& key : keys) {
        KDKPtr<KICActivityItem> item;
        for (const KDKPtr<KICActivityBucket>& bucket : buckets)
            if (bucket->SelectItem(key, item)) break;
        if (item.IsValid()) {
            out.push_back(item);
        } else {
            KIC_LOG(kFunction, 2, u"Failure to select item: Activity item not found [%ls:%ls]\n", key.Name.GetBuffer(),
                    key.Signature.GetBuffer());
            ok = false;
        }
    }
    return ok;
}

bool KICActivityBucketList::ApplySavedChoices(const KICActivityItemKeys& included, const KICActivityItemKeys& excluded,
                                              const KICActivityItemKeys& pool, KICActivityItemList& out)
{
    SetInclusionSetting(KIC_INCLUSION_INCLUDE, included);
    SetInclusionSetting(KIC_INCLUSION_EXCLUDE, excluded);
    return SetSelected(pool, out);
}
