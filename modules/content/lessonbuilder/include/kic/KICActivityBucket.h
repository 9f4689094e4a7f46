// Activity buckets: one category of a sorting activity, a set of filters on the topic attributes
// (attribute has value, or has not) with the items that pass them, and the bucket's share of the
// choice pool (its capacity). The distractor bucket has no filters. A bucket fills its share
// with the items the teacher forced in, then with items drawn at random, and keeps it at its
// capacity when the teacher forces items in or out.
#pragma once

#include <cstdint>
#include <vector>

#include "KICRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kic/KICActivityItem.h"
#include "kic/KICWizardRecords.h"

class KICActivityBucketFilter final : public KICRefCounted<KOSInterface> {
public:
    KICActivityBucketFilter(KICItem* attribute, KICItem* value, bool negated);
    ~KICActivityBucketFilter() override;

    bool QueryInterface(const GUID* id, void** out) override;
    // The item with a reference; false when it is null.
    bool GetAttribute(KICItem** out);
    bool GetValue(KICItem** out);
    bool IsNegated() const { return m_negated; }
    // The value's plural name under `key`.
    bool GetValueName(const char16_t* key, KOSString** out);
    // Whether an item with these values passes: having the value, or (negated) not having it.
    bool Matches(const KICValuesMap& values);

private:
    KDKPtr<KICItem> m_attribute;
    KDKPtr<KICItem> m_value;
    bool m_negated;
};

using KICBucketFilters = std::vector<KDKPtr<KICActivityBucketFilter>>;

class KICActivityBucket final : public KICRefCounted<KOSInterface> {
public:
    // `filters` null: the distractor bucket.
    KICActivityBucket(const char16_t* locale, const KICBucketFilters* filters, KICAssetBase* assetBase);
    ~KICActivityBucket() override;

    bool QueryInterface(const GUID* id, void** out) override;

    uint32_t GetCapacity() const { return m_capacity; }
    bool SetCapacity(uint32_t capacity)
    {
        m_capacity = capacity;
        return true;
    }
    bool IsDistractor() const { return !m_hasFilters; }
    // True without filters or when every filter matches.
    bool Matches(const KICValuesMap& values);
    // A new item for the entity (its picture looked up at once), appended; false for null.
    bool AddItem(KICItem* entity, const KICValuesMap& values, KOSList* attributes);
    // Empties the item list, breaking the cycles between the items and the bucket.
    bool RemoveAllItems();
    const KICActivityItemList& Items() const { return m_items; }

    // INDIVIDUAL items usable in the mode (any in TEXT, pictured in IMAGE) and GROUP members;
    // 0 for another mode.
    uint32_t CountItems(int32_t mode);
    // The same, only those of the inclusion (-1: any).
    uint32_t CountItems(int32_t mode, int32_t inclusion);
    // Items and members of the inclusion, whatever the mode.
    uint32_t CountByInclusion(int32_t inclusion);
    uint32_t CountSelected();
    bool ClearSelection();
    // A new list of the INDIVIDUAL items and GROUP members of the inclusion (-1: any); false for
    // another mode or inclusion.
    bool GetItems(int32_t mode, KICActivityItemList& out, int32_t inclusion);
    bool HasImageItems();
    // Keeps only GROUPs and items with a picture.
    bool RemoveTextOnlyItems();
    // With images, drops the text-only items; then caps the capacity at the usable items.
    bool FitCapacity(bool imagesAvailable);
    // The first item named like the key (and, with a signature, whose picture or GROUP member's
    // picture has it: that member), with a reference.
    bool FindItem(const KIC_ACTIVITY_ITEM_DTO& key, KDKPtr<KICActivityItem>& out);
    bool SetItemInclusion(int32_t inclusion, const KIC_ACTIVITY_ITEM_DTO& key);
    // Finds the item, raises the capacity by one and selects it.
    bool SelectItem(const KIC_ACTIVITY_ITEM_DTO& key, KDKPtr<KICActivityItem>& out);
    // Whether the bucket can take the inclusion for these items within its capacity.
    bool CanSetInclusion(int32_t mode, const KICActivityItemList& items, int32_t inclusion);
    // Selects INCLUDE items, then random EITHER candidates, up to the capacity; `out` holds
    // what this call selected.
    bool FillChoicePool(int32_t mode, KICActivityItemList& out);
    // Deselects up to `count` selected items that are not INCLUDE, in bucket order; their number.
    uint32_t ClearSelectedNotIncluded(uint32_t count, KICActivityItemList& removed);
    bool SetInclusionSetting(int32_t mode, const KICActivityItemList& items, int32_t inclusion,
                             KICActivityItemList& added, KICActivityItemList& removed);
    // The plural names (under `key`) of the values of the filters that are not negated, joined
    // by ":"; empty for the distractor bucket.
    bool GetProperty(const char16_t* key, KOSString** out);
    std::u16string Property(const char16_t* key);

private:
    bool CollectPoolCandidates(const KICActivityItemList& items, int32_t mode, uint32_t& count,
                               KICActivityItemList& pool, KICActivityItemList& candidates);
    void PickRandomItems(const KICActivityItemList& candidates, uint32_t count, KICActivityItemList& pool);
    template <class Visit>
    void ForEachUnit(Visit visit);

    KDKString m_locale;
    bool m_hasFilters;
    KICBucketFilters m_filters;
    KICActivityItemList m_items;
    KDKPtr<KICAssetBase> m_assetBase;
    uint32_t m_capacity = 0;
};

// The view of a bucket that the data service hands out; answers only while the service's
// sequence number is the one it was made with.
class KICActivityBucketDAO final : public KICRefCounted<KOSInterface> {
public:
    KICActivityBucketDAO(KICActivityBucket* bucket, KICActivityDataService* service, int32_t sequenceNumber);
    ~KICActivityBucketDAO() override;

    bool QueryInterface(const GUID* id, void** out) override;
    int32_t GetSequenceNumber() const { return m_sequenceNumber; }
    bool ValidSequenceNumber();
    uint32_t CountSelected();
    bool GetProperty(const char16_t* key, KOSString** out);
    uint32_t CountItems(int32_t mode, int32_t inclusion);

private:
    friend class KICActivityDataService;
    KDKPtr<KICActivityBucket> m_bucket;
    KICActivityDataService* m_service;
    int32_t m_sequenceNumber;
};
