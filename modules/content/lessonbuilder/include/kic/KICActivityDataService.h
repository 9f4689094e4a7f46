// The model behind the activity wizard's steps: it answers the define and topic steps from the
// knowledge base (subjects, ages, topic attributes, category values), keeps the teacher's
// choices, builds the category buckets and fills them with the knowledge base's entities, and
// offers the refine step the choice pool and the operations that change it.
//
// Buckets and items go out only as views (KICActivityBucketDAO, KICActivityItemDAO) stamped with
// the service's sequence number. The number rises at every rebuild, after which earlier views
// answer nothing. Loading the same selection again rebuilds nothing and keeps every view.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kdk/KDKArray.h"
#include "kic/KICActivityBucketList.h"
#include "kic/KICInferenceEngine.h"

// Template intersect types: how the topics' values make buckets.
enum KIC_INTERSECT_TYPE : int32_t {
    KIC_INTERSECT_NONE = 1,    // one bucket per value
    KIC_INTERSECT_PARTIAL = 2, // one bucket per combination of values
    KIC_INTERSECT_FULL = 3,    // one bucket per value of each topic crossed with the next topics'
};

// The most values PARTIAL combines: 2^16 - 1 buckets, as many as the wizard's lists can hold.
inline constexpr uint32_t KIC_PARTIAL_MAX_VALUES = 16;

class KICActivityDataService final : public KICRefCounted<KOSInterface> {
public:
    // The teacher's choices.
    class KICActivitySelectedData final : public KICRefCounted<KOSInterface> {
    public:
        KICActivitySelectedData() = default;
        // Copies the texts and numbers and shares the two lists (they are replaced, never changed).
        KICActivitySelectedData(const KICActivitySelectedData& other);
        bool QueryInterface(const GUID* id, void** out) override;
        // Same subject, ages, counts and intersect type, and the same topics in any order.
        bool IsEqual(KICActivitySelectedData* other);

        KDKString Subject;
        uint32_t MinimumAge = 0;
        uint32_t MaximumAge = 0;
        int32_t TopicCount = 0;
        int32_t MinimumValueCount = 0;
        int32_t IntersectType = KIC_INTERSECT_NONE;
        // The distinct attributes of the topics, in first-appearance order.
        KDKPtr<KOSList> TopicAttributes;
        // KICAttrValues, one per topic.
        KDKPtr<KOSList> Topics;
    };

    KICActivityDataService(const char16_t* locale, KICKnowledgeBase* knowledgeBase, KICAssetBase* assetBase);
    ~KICActivityDataService() override;

    bool QueryInterface(const GUID* id, void** out) override;

    bool GetSubjects(KOSList** out);
    bool SetSelectedSubject(const char16_t* subject);
    bool GetAges(KOSArray** out);
    // False, with a log line and no change, when minimum exceeds maximum.
    bool SetSelectedAgeRange(uint32_t minimum, uint32_t maximum);
    bool SetPoolSizes(uint32_t poolSize, uint32_t distractorCount);
    // False for a zero count or an intersect type other than 1, 2 or 3.
    bool SetTopicParameters(int32_t topicCount, int32_t minimumValueCount, int32_t intersectType);
    // The topic attributes on offer (the isa relation never is): 0, or 1 general error, 2 no
    // translations, 3 no data.
    uint32_t GetAttributes(KOSList** out);
    // The category values of an attribute, with each one's related values in `related`.
    bool GetAttributeValues(KICItem* attribute, KOSList** out, KICRelatedValuesMap& related);
    // `topics`: KICAttrValues.
    bool SetSelectedTopics(KOSList* topics);
    // Rebuilds buckets and items when the selection changed; the sequence number.
    int32_t LoadActivityData();
    int32_t GetSequenceNumber() const { return m_sequenceNumber; }
    bool ValidSequenceNumber(int32_t number);
    // IMAGE when some bucket holds a pictured item or a GROUP, else TEXT.
    int32_t GetSupportedMode();
    // The bucket views: the categories in creation order, the distractor last.
    bool GetBuckets(KOSList** out);
    bool GetBucketItems(KICActivityBucketDAO* bucket, int32_t mode, KOSList** out, int32_t inclusion);
    bool FillChoicePool(int32_t mode, KOSList** out);
    bool ApplySavedChoices(int32_t mode, const KDKArray<KIC_ACTIVITY_ITEM_DTO>& included,
                           const KDKArray<KIC_ACTIVITY_ITEM_DTO>& excluded,
                           const KDKArray<KIC_ACTIVITY_ITEM_DTO>& pool, KOSList** out);
    bool SetInclusionSetting(int32_t mode, KOSList* items, int32_t inclusion, KOSList** added, KOSList** removed);
    bool ReplaceActivityItems(int32_t mode, KICActivityBucketDAO* bucket, uint32_t count, KOSList* items,
                              KOSList** added);
    bool HasImageItems();

    // Whether a view made at `number` may still answer; logs from the view's `source` and
    // `function` when not.
    bool ViewIsCurrent(int32_t number, const char* source, const char* function) const;

private:
    void FindIsaAttribute();
    KICInferenceEngineImpl* NewEngine();
    bool CreateBuckets();
    bool CreateBucketsNoIntersect(const std::vector<KICAttrValues*>& topics);
    bool CreateBucketsPartialIntersect(const std::vector<KICAttrValues*>& topics);
    bool CreateBucketsFullIntersect(const std::vector<KICAttrValues*>& topics, const KICBucketFilters& filters,
                                    size_t depth);
    bool CreateBucketViews();
    bool LoadActivityBuckets();
    bool ConvertActivityItemsToDAO(const KICActivityItemList& items, KOSList** out);
    KICActivityBucket* GetBucketFromDAO(KICActivityBucketDAO* view);
    bool ItemsFromViews(KOSList* views, KICActivityItemList& out);
    void ClearViews();

    KDKString m_locale;
    KDKPtr<KICKnowledgeBase> m_knowledgeBase;
    KDKPtr<KICAssetBase> m_assetBase;
    uint32_t m_poolSize = 0;
    uint32_t m_distractorCount = 0;
    int32_t m_sequenceNumber = 0;
    KDKPtr<KICItem> m_isaAttribute;
    KDKPtr<KICActivitySelectedData> m_selection;
    KDKPtr<KICActivitySelectedData> m_loadedSelection;
    KDKPtr<KICActivityBucketList> m_bucketList;
    std::vector<std::pair<KICActivityBucket*, KDKPtr<KICActivityBucketDAO>>> m_bucketViews;
    std::unordered_map<KICActivityItemDAO*, KDKPtr<KICActivityItem>> m_viewToItem;
    std::unordered_map<KICActivityItem*, KDKPtr<KICActivityItemDAO>> m_itemToView;
};
