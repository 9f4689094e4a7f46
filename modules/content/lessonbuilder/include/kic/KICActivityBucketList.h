// The buckets of one activity: the category buckets in creation order and the distractor
// bucket. The list shares the choice pool out among the category buckets, puts every entity
// into the one bucket it belongs to, and carries out the refine step's operations that span
// buckets: filling the pool, forcing items in or out, replacing chosen items and reapplying a
// saved activity.
#pragma once

#include <cstdint>
#include <vector>

#include "kic/KICActivityBucket.h"

using KICActivityBucketVector = std::vector<KDKPtr<KICActivityBucket>>;
using KICActivityItemKeys = std::vector<KIC_ACTIVITY_ITEM_DTO>;

// Where AddItem put an entity.
enum KIC_ADD_ITEM_RESULT : int32_t {
    KIC_ADD_ITEM_CATEGORY = 1,
    KIC_ADD_ITEM_DISTRACTOR = 2,
    KIC_ADD_ITEM_DROPPED = 3,
};

class KICActivityBucketList final : public KICRefCounted<KOSInterface> {
public:
    KICActivityBucketList(const char16_t* locale, KICAssetBase* assetBase, uint32_t poolSize,
                          uint32_t distractorCount);
    // Empties every bucket (breaking the item-bucket cycles) before releasing them.
    ~KICActivityBucketList() override;

    bool QueryInterface(const GUID* id, void** out) override;

    // Pool size plus distractor count.
    uint32_t GetPoolSize() const { return m_poolSize + m_distractorCount; }
    // The category buckets, then the distractor bucket.
    KICActivityBucketVector GetBuckets() const;
    KICActivityBucket* Distractor() const { return m_distractor.Get(); }
    // Appends a category bucket and shares the pool size out again over all of them.
    bool AddBucket(const KICBucketFilters& filters);
    // The same for several buckets, sharing the pool out once at the end.
    bool AddBuckets(const std::vector<KICBucketFilters>& filters);
    // Puts the entity into the one category bucket it matches, or the distractor bucket when it
    // matches none; an entity matching two buckets goes nowhere.
    KIC_ADD_ITEM_RESULT AddItem(KICItem* entity, const KICValuesMap& values, KOSList* attributes);
    bool HasImageItems();
    // With images anywhere, drops the text-only items; caps every capacity at the usable items.
    bool FitCapacities();
    // Clears every selection and capacity.
    bool ResetSelection();
    // Fills every bucket's share afresh; `out` holds the selected items.
    bool FillChoicePool(int32_t mode, KICActivityItemList& out);
    // Deselects the items (with `resetIncluded`, INCLUDE becomes EITHER) and lowers each one's
    // bucket capacity; their number.
    uint32_t UnSelect(const KICActivityItemList& items, bool resetIncluded);
    // Draws `count` replacements from `bucket` (or none without one), then unselects `items`.
    bool ReplaceItems(int32_t mode, KICActivityBucket* bucket, uint32_t count, const KICActivityItemList& items,
                      KICActivityItemList& added);
    // Changes the inclusion of items of any buckets, each bucket checked before any changes.
    bool SetInclusionSetting(int32_t mode, const KICActivityItemList& items, int32_t inclusion,
                             KICActivityItemList& added, KICActivityItemList& removed);
    // Sets the inclusion of the items named by the keys.
    bool SetInclusionSetting(int32_t inclusion, const KICActivityItemKeys& keys);
    // Selects exactly the items named by the keys; the capacities become their counts.
    bool SetSelected(const KICActivityItemKeys& keys, KICActivityItemList& out);
    bool ApplySavedChoices(const KICActivityItemKeys& included, const KICActivityItemKeys& excluded,
                           const KICActivityItemKeys& pool, KICActivityItemList& out);

private:
    void ShareOutPool();

    KDKString m_locale;
    uint32_t m_poolSize;
    uint32_t m_distractorCount;
    KDKPtr<KICAssetBase> m_assetBase;
    KICActivityBucketVector m_buckets;
    KDKPtr<KICActivityBucket> m_distractor;
};
