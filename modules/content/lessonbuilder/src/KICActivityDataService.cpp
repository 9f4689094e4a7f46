#include "kic/KICActivityDataService.h"

#include <algorithm>

#include "KICLessonCommon.h"

namespace {

constexpr char kSource[] = "KICActivityDataService";
constexpr char16_t kIsa[] = u"isa";

// A new list holding the views of `list`, each with its reference; null when none can be made.
KOSList* CloneList(KOSList* list)
{
    KOSObject* clone = nullptr;
    if (list == nullptr || !list->Clone(&clone)) return nullptr;
    return static_cast<KOSList*>(clone);
}

} // namespace

// ---- Selection --------------------------------------------------------------------------------

KICActivityDataService::KICActivitySelectedData::KICActivitySelectedData(const KICActivitySelectedData& other)
    : KICRefCounted<KOSInterface>(), Subject(other.Subject), MinimumAge(other.MinimumAge),
      MaximumAge(other.MaximumAge), TopicCount(other.TopicCount), MinimumValueCount(other.MinimumValueCount),
      IntersectType(other.IntersectType), TopicAttributes(other.TopicAttributes), Topics(other.Topics)
{
}

bool KICActivityDataService::KICActivitySelectedData::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(this, id, out, IID_KOSInterface);
}

bool KICActivityDataService::KICActivitySelectedData::IsEqual(KICActivitySelectedData* other)
{
    if (other == this) return true;
    if (other == nullptr) return false;
    if (std::u16string(Subject.GetBuffer()) != other->Subject.GetBuffer() || MinimumAge != other->MinimumAge ||
        MaximumAge != other->MaximumAge || TopicCount != other->TopicCount ||
        MinimumValueCount != other->MinimumValueCount || IntersectType != other->IntersectType)
        return false;
    const std::vector<KICAttrValues*> mine = KICElements<KICAttrValues>(Topics.Get());
    std::vector<KICAttrValues*> theirs = KICElements<KICAttrValues>(other->Topics.Get());
    if (mine.size() != theirs.size()) return false;
    // Each topic of the other selection matches at most one of this one's.
    for (KICAttrValues* topic : mine) {
        auto match = std::find_if(theirs.begin(), theirs.end(), [topic](KICAttrValues* t) { return topic->Equals(t); });
        if (match == theirs.end()) return false;
        theirs.erase(match);
    }
    return true;
}

// ---- Service ----------------------------------------------------------------------------------

KICActivityDataService::KICActivityDataService(const char16_t* locale, KICKnowledgeBase* knowledgeBase,
                                               KICAssetBase* assetBase)
    : m_locale(locale), m_knowledgeBase(knowledgeBase), m_assetBase(assetBase)
{
    m_selection.Attach(new KICActivitySelectedData());
}

KICActivityDataService::~KICActivityDataService()
{
    ClearViews();
    m_bucketList.Release();
}

bool KICActivityDataService::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(this, id, out, IID_KOSInterface);
}

void KICActivityDataService::ClearViews()
{
    m_bucketViews.clear();
    m_viewToItem.clear();
    m_itemToView.clear();
}

bool KICActivityDataService::GetSubjects(KOSList** out)
{
    if (!m_knowledgeBase.IsValid() || out == nullptr) return false;
    return m_knowledgeBase->GetSubjects(m_locale.GetBuffer(), 0, 0, out, 1);
}

bool KICActivityDataService::SetSelectedSubject(const char16_t* subject)
{
    m_selection->Subject = subject != nullptr ? subject : u"";
    return true;
}

bool KICActivityDataService::GetAges(KOSArray** out)
{
    if (!m_knowledgeBase.IsValid()) return false;
    return m_knowledgeBase->GetAges(m_selection->Subject.GetBuffer(), out);
}

bool KICActivityDataService::SetSelectedAgeRange(uint32_t minimum, uint32_t maximum)
{
    static constexpr char kFunction[] = "KICActivityDataService::SetSelectedAgeRange";
    if (minimum > maximum) {
        KIC_LOG(kFunction, 2, u"Minimum age [%d] exceeds maximum age [%d]\n", static_cast<int>(minimum),
                static_cast<int>(maximum));
        return false;
    }
    m_selection->MinimumAge = minimum;
    m_selection->MaximumAge = maximum;
    return true;
}

bool KICActivityDataService::SetPoolSizes(uint32_t poolSize, uint32_t distractorCount)
{
    m_poolSize = poolSize;
    m_distractorCount = distractorCount;
    return true;
}

bool KICActivityDataService::SetTopicParameters(int32_t topicCount, int32_t minimumValueCount, int32_t intersectType)
{
    if (topicCount == 0 || minimumValueCount == 0 || intersectType < KIC_INTERSECT_NONE ||
        intersectType > KIC_INTERSECT_FULL)
        return false;
    m_selection->TopicCount = topicCount;
    m_selection->MinimumValueCount = minimumValueCount;
    m_selection->IntersectType = intersectType;
    return true;
}

void KICActivityDataService::FindIsaAttribute()
{
    if (m_isaAttribute.IsValid() || !m_knowledgeBase.IsValid()) return;
    KDKPtr<KOSList> attributes;
    const uint32_t code = m_knowledgeBase->GetAttributes(
        m_locale.GetBuffer(), m_selection->Subject.GetBuffer(), static_cast<int32_t>(m_selection->MinimumAge),
        static_cast<int32_t>(m_selection->MaximumAge), 1, &attributes, 1);
    if (code > 1) return;
    for (KICItem* attribute : KICElements<KICItem>(attributes.Get())) {
        if (KICKeyName(attribute) == kIsa) {
            m_isaAttribute = attribute;
            return;
        }
    }
}

uint32_t KICActivityDataService::GetAttributes(KOSList** out)
{
    static constexpr char kFunction[] = "KICActivityDataService::GetAttributes";
    if (!m_knowledgeBase.IsValid() || out == nullptr) return 1;
    const uint32_t code = m_knowledgeBase->GetAttributes(
        m_locale.GetBuffer(), m_selection->Subject.GetBuffer(), static_cast<int32_t>(m_selection->MinimumAge),
        static_cast<int32_t>(m_selection->MaximumAge), m_selection->MinimumValueCount, out, 1);
    if (code == 0x30000) return 3;
    if (code != 0 && code != 1) return 1;
    KOSList* list = *out;
    if (list == nullptr) return 1;
    if (code == 1 && list->IsEmpty()) return 2;
    for (KICItem* attribute : KICElements<KICItem>(list)) {
        if (KICKeyName(attribute) != kIsa) continue;
        // The relation is never offered as a topic.
        m_isaAttribute = attribute;
        list->Remove(attribute);
        break;
    }
    if (list->IsEmpty()) {
        if (code == 1) {
            KIC_LOG(kFunction, 2, u"Removed ISA - no attributes available - no translations\n");
            return 2;
        }
        KIC_LOG(kFunction, 2, u"Removed ISA - no attributes available - no data\n");
        return 3;
    }
    return 0;
}

KICInferenceEngineImpl* KICActivityDataService::NewEngine()
{
    auto* engine = new KICInferenceEngineImpl();
    engine->SetKnowledgeBase(m_knowledgeBase.Get());
    return engine;
}

bool KICActivityDataService::GetAttributeValues(KICItem* attribute, KOSList** out, KICRelatedValuesMap& related)
{
    if (!m_knowledgeBase.IsValid() || out == nullptr) return false;
    const KICActivitySelectedData& s = *m_selection.Get();
    const auto minimum = static_cast<int32_t>(s.MinimumAge), maximum = static_cast<int32_t>(s.MaximumAge);
    if (!m_knowledgeBase->GetAttributeValues(m_locale.GetBuffer(), s.Subject.GetBuffer(), minimum, maximum, attribute,
                                             out, 1))
        return false;
    FindIsaAttribute();
    KDKPtr<KICInferenceEngineImpl> engine;
    engine.Attach(NewEngine());
    KDKPtr<KOSList> attributes;
    attributes.Attach(KICNewList());
    if (!attributes.IsValid()) return false;
    attributes->AddTail(attribute);
    if (!engine->LoadData(m_locale.GetBuffer(), s.Subject.GetBuffer(), minimum, maximum, attributes.Get(),
                          m_isaAttribute.Get()))
        return false;
    return engine->GetRelatedValues(*out, related);
}

bool KICActivityDataService::SetSelectedTopics(KOSList* topics)
{
    if (topics == nullptr) return false;
    KDKPtr<KOSList> attributes, kept;
    attributes.Attach(KICNewList());
    kept.Attach(CloneList(topics));
    if (!attributes.IsValid() || !kept.IsValid()) return false;
    std::vector<int32_t> seen;
    for (KICAttrValues* topic : KICElements<KICAttrValues>(topics)) {
        KDKPtr<KICItem> attribute;
        if (topic == nullptr || !topic->GetAttribute(&attribute)) continue;
        if (std::find(seen.begin(), seen.end(), attribute->GetId()) != seen.end()) continue;
        seen.push_back(attribute->GetId());
        attributes->AddTail(attribute.Get());
    }
    m_selection->TopicAttributes = attributes;
    m_selection->Topics = kept;
    return true;
}

int32_t KICActivityDataService::LoadActivityData()
{
    static constexpr char kFunction[] = "KICActivityDataService::LoadActivityData";
    if (m_loadedSelection.IsValid() && m_loadedSelection->IsEqual(m_selection.Get())) return m_sequenceNumber;
    m_loadedSelection.Release();
    ++m_sequenceNumber;
    ClearViews();
    m_bucketList.Attach(new KICActivityBucketList(m_locale.GetBuffer(), m_assetBase.Get(), m_poolSize,
                                                  m_distractorCount));
    if (CreateBuckets() && CreateBucketViews() && LoadActivityBuckets()) {
        m_loadedSelection.Attach(new KICActivitySelectedData(*m_selection.Get()));
    } else {
        m_bucketViews.clear();
        m_bucketList.Release();
        KIC_LOG(kFunction, 2, u"Create or loading of activity buckets has failed\n");
    }
    return m_sequenceNumber;
}

bool KICActivityDataService::CreateBuckets()
{
    static constexpr char kFunction[] = "KICActivityDataService::CreateBuckets";
    if (!m_selection->Topics.IsValid()) {
        KIC_LOG(kFunction, 2, u"NULL list of attribute/values");
        return false;
    }
    const std::vector<KICAttrValues*> topics = KICElements<KICAttrValues>(m_selection->Topics.Get());
    switch (m_selection->IntersectType) {
    case KIC_INTERSECT_NONE:
        KIC_LOG(kFunction, 0, u"Template intersect type=%ls\n", u"NONE");
        return CreateBucketsNoIntersect(topics);
    case KIC_INTERSECT_PARTIAL:
        KIC_LOG(kFunction, 0, u"Template intersect type=%ls\n", u"PARTIAL");
        return CreateBucketsPartialIntersect(topics);
    case KIC_INTERSECT_FULL:
        KIC_LOG(kFunction, 0, u"Template intersect type=%ls\n", u"FULL");
        return CreateBucketsFullIntersect(topics, {}, 1);
    default:
        KIC_LOG(kFunction, 2, u"Invalid template intersect type=%d\n", m_selection->IntersectType);
        return false;
    }
}

namespace {

// The attribute and values of a topic; false when either is missing.
bool TopicParts(KICAttrValues* topic, KDKPtr<KICItem>& attribute, KDKPtr<KOSList>& values)
{
    return topic != nullptr && topic->GetAttribute(&attribute) && topic->GetValues(&values) && values.IsValid();
}

KDKPtr<KICActivityBucketFilter> NewFilter(KICItem* attribute, KICItem* value, bool negated)
{
    KDKPtr<KICActivityBucketFilter> filter;
    filter.Attach(new KICActivityBucketFilter(attribute, value, negated));
    return filter;
}

} // namespace

namespace {

using TopicValue = std::pair<KDKPtr<KICItem>, KDKPtr<KICItem>>;

// (attribute, value) for every value of every topic, in order; false, with a log line from
// `function`, for a topic without attribute or values.
bool TopicValues(const std::vector<KICAttrValues*>& topics, const char* function, std::vector<TopicValue>& out)
{
    for (KICAttrValues* topic : topics) {
        KDKPtr<KICItem> attribute;
        KDKPtr<KOSList> values;
        if (!TopicParts(topic, attribute, values)) {
            KIC_LOG(function, 2, u"NULL attribute or values\n");
            return false;
        }
        for (KICItem* value : KICElements<KICItem>(values.Get())) out.emplace_back(attribute, value);
    }
    return true;
}

} // namespace

bool KICActivityDataService::CreateBucketsNoIntersect(const std::vector<KICAttrValues*>& topics)
{
    std::vector<TopicValue> pairs;
    if (!TopicValues(topics, "KICActivityDataService::CreateBucketsNoIntersect", pairs)) return false;
    for (const TopicValue& pair : pairs)
        if (!m_bucketList->AddBucket({NewFilter(pair.first.Get(), pair.second.Get(), false)})) return false;
    return true;
}

bool KICActivityDataService::CreateBucketsPartialIntersect(const std::vector<KICAttrValues*>& topics)
{
    static constexpr char kFunction[] = "KICActivityDataService::CreateBucketsPartialIntersect";
    std::vector<TopicValue> pairs;
    if (!TopicValues(topics, kFunction, pairs)) return false;
    // Every non-empty combination of the values is a bucket: 2^n - 1 of them.
    const size_t n = pairs.size();
    if (n == 0 || n > KIC_PARTIAL_MAX_VALUES) {
        KIC_LOG(kFunction, 2, u"Cannot combine %d values into buckets\n", static_cast<int>(n));
        return false;
    }
    // Each value's two filters (has it, has it not), shared by the buckets.
    std::vector<KDKPtr<KICActivityBucketFilter>> having, lacking;
    for (const TopicValue& pair : pairs) {
        having.push_back(NewFilter(pair.first.Get(), pair.second.Get(), false));
        lacking.push_back(NewFilter(pair.first.Get(), pair.second.Get(), true));
    }
    std::vector<KICBucketFilters> buckets;
    for (uint32_t mask = 1; mask < (1u << n); ++mask) {
        KICBucketFilters filters;
        for (size_t i = 0; i < n; ++i) filters.push_back((mask >> i & 1u) != 0 ? having[i] : lacking[i]);
        buckets.push_back(std::move(filters));
    }
    return m_bucketList->AddBuckets(buckets);
}

bool KICActivityDataService::CreateBucketsFullIntersect(const std::vector<KICAttrValues*>& topics,
                                                        const KICBucketFilters& filters, size_t depth)
{
    static constexpr char kFunction[] = "KICActivityDataService::CreateBucketsFullIntersect";
    if (topics.size() < depth) return m_bucketList->AddBucket(filters);
    KDKPtr<KICItem> attribute;
    KDKPtr<KOSList> values;
    if (!TopicParts(topics[depth - 1], attribute, values)) {
        KIC_LOG(kFunction, 2, u"NULL list unexpected\n");
        return false;
    }
    for (KICItem* value : KICElements<KICItem>(values.Get())) {
        KICBucketFilters extended = filters;
        extended.push_back(NewFilter(attribute.Get(), value, false));
        if (!CreateBucketsFullIntersect(topics, extended, depth + 1)) return false;
    }
    return true;
}

bool KICActivityDataService::CreateBucketViews()
{
    if (!m_bucketList.IsValid()) return false;
    for (const KDKPtr<KICActivityBucket>& bucket : m_bucketList->GetBuckets()) {
        KDKPtr<KICActivityBucketDAO> view;
        view.Attach(new KICActivityBucketDAO(bucket.Get(), this, m_sequenceNumber));
        m_bucketViews.emplace_back(bucket.Get(), view);
    }
    return true;
}

bool KICActivityDataService::LoadActivityBuckets()
{
    static constexpr char kFunction[] = "KICActivityDataService::LoadActivityBuckets";
    const KICActivitySelectedData& s = *m_selection.Get();
    const auto minimum = static_cast<int32_t>(s.MinimumAge), maximum = static_cast<int32_t>(s.MaximumAge);
    FindIsaAttribute();
    KDKPtr<KICInferenceEngineImpl> engine;
    engine.Attach(NewEngine());
    KDKPtr<KOSList> entities;
    if (!engine->LoadData(m_locale.GetBuffer(), s.Subject.GetBuffer(), minimum, maximum, s.TopicAttributes.Get(),
                          m_isaAttribute.Get()) ||
        !engine->GetEntities(s.TopicAttributes.Get(), &entities, 1))
        return false;

    // One connection for all the picture queries.
    KDKPtr<KICRepository> repository;
    const bool open = m_assetBase.IsValid() && m_assetBase->GetRepository(&repository) && repository.IsValid() &&
                      repository->Open(0, 0) == 0;
    if (open) {
        const std::vector<KICItem*> attributes = KICElements<KICItem>(s.TopicAttributes.Get());
        const std::vector<KICItem*> found = KICElements<KICItem>(entities.Get());
        KIC_LOG(kFunction, 1, u"Get Values - Begin\n");
        KIC_LOG(kFunction, 1, u"Processing %d entities\n", static_cast<int>(found.size()));
        for (KICItem* entity : found) {
            KICValuesMap values;
            for (KICItem* attribute : attributes) {
                KDKPtr<KOSList> list;
                if (!engine->GetValues(entity, attribute, &list, 1) || !list.IsValid() || list->IsEmpty()) continue;
                auto& slot = values[attribute->GetId()];
                for (KICItem* v : KICElements<KICItem>(list.Get())) slot.emplace_back(v);
            }
            m_bucketList->AddItem(entity, values, s.TopicAttributes.Get());
        }
        KIC_LOG(kFunction, 1, u"Get Values - End\n");
        repository->Close();
    }
    m_bucketList->FitCapacities();
    return open;
}

bool KICActivityDataService::ViewIsCurrent(int32_t number, const char* source, const char* function) const
{
    if (number == m_sequenceNumber) return true;
    if (KDKDebug.IsValid())
        KDKDebug->Log(source, __LINE__, function, 2, 2, 0, nullptr, u"Invalid sequence number [%d:%d]", number,
                      m_sequenceNumber);
    return false;
}

bool KICActivityDataService::ValidSequenceNumber(int32_t number)
{
    static constexpr char kFunction[] = "KICActivityDataService::ValidSequenceNumber";
    if (number == m_sequenceNumber) return true;
    KIC_LOG(kFunction, 2, u"Sequence number mismatch [%d:%d]\n", number, m_sequenceNumber);
    return false;
}

int32_t KICActivityDataService::GetSupportedMode()
{
    return m_bucketList.IsValid() && m_bucketList->HasImageItems() ? KIC_ACTIVITY_MODE_IMAGE : KIC_ACTIVITY_MODE_TEXT;
}

bool KICActivityDataService::HasImageItems() { return m_bucketList.IsValid() && m_bucketList->HasImageItems(); }

bool KICActivityDataService::GetBuckets(KOSList** out)
{
    if (out == nullptr) return false;
    *out = KICNewList();
    if (*out == nullptr) return false;
    // The captioned (category) views in creation order, the distractor's last.
    for (auto view = m_bucketViews.rbegin(); view != m_bucketViews.rend(); ++view) {
        if (!view->first->Property(KIC_NAME_KEY).empty())
            (*out)->AddHead(view->second.Get());
        else
            (*out)->AddTail(view->second.Get());
    }
    return true;
}

KICActivityBucket* KICActivityDataService::GetBucketFromDAO(KICActivityBucketDAO* view)
{
    static constexpr char kFunction[] = "KICActivityDataService::GetBucketFromDAO";
    for (auto& [bucket, v] : m_bucketViews)
        if (v.Get() == view) return bucket;
    KIC_LOG(kFunction, 2, u"Bucket not found in map\n");
    return nullptr;
}

bool KICActivityDataService::ConvertActivityItemsToDAO(const KICActivityItemList& items, KOSList** out)
{
    static constexpr char kFunction[] = "KICActivityDataService::ConvertActivityItemsToDAO";
    if (out == nullptr) return false;
    *out = KICNewList();
    if (*out == nullptr) return false;
    for (const KDKPtr<KICActivityItem>& item : items) {
        if (auto known = m_itemToView.find(item.Get()); known != m_itemToView.end()) {
            (*out)->AddTail(known->second.Get());
            continue;
        }
        auto bucketView = std::find_if(m_bucketViews.begin(), m_bucketViews.end(),
                                       [&item](const auto& v) { return v.first == item->Bucket(); });
        if (bucketView == m_bucketViews.end()) {
            const std::u16string key = item->Bucket() != nullptr ? item->Bucket()->Property(KIC_NAME_KEY) : u"";
            KIC_LOG(kFunction, 2, u"Bucket not found in map [%ls]\n", key.c_str());
            continue;
        }
        KDKPtr<KICActivityItemDAO> view;
        view.Attach(new KICActivityItemDAO(item.Get(), bucketView->second.Get(), this, m_sequenceNumber));
        (*out)->AddTail(view.Get());
        m_viewToItem.emplace(view.Get(), item);
        m_itemToView.emplace(item.Get(), view);
    }
    return true;
}

bool KICActivityDataService::ItemsFromViews(KOSList* views, KICActivityItemList& out)
{
    static constexpr char kFunction[] = "KICActivityDataService::ItemsFromViews";
    for (KICActivityItemDAO* view : KICElements<KICActivityItemDAO>(views)) {
        const auto found = m_viewToItem.find(view);
        if (found == m_viewToItem.end()) {
            KIC_LOG(kFunction, 2, u"Activity Item not found in map\n");
            return false;
        }
        out.push_back(found->second);
    }
    return true;
}

bool KICActivityDataService::GetBucketItems(KICActivityBucketDAO* view, int32_t mode, KOSList** out, int32_t inclusion)
{
    KICActivityBucket* bucket = GetBucketFromDAO(view);
    if (bucket == nullptr) return false;
    KICActivityItemList items;
    const bool ok = bucket->GetItems(mode, items, inclusion);
    if (ok) ConvertActivityItemsToDAO(items, out);
    return ok;
}

bool KICActivityDataService::FillChoicePool(int32_t mode, KOSList** out)
{
    if (!m_bucketList.IsValid()) return false;
    KICActivityItemList selected;
    if (!m_bucketList->FillChoicePool(mode, selected)) return false;
    return ConvertActivityItemsToDAO(selected, out);
}

bool KICActivityDataService::ApplySavedChoices(int32_t, const KDKArray<KIC_ACTIVITY_ITEM_DTO>& included,
                                               const KDKArray<KIC_ACTIVITY_ITEM_DTO>& excluded,
                                               const KDKArray<KIC_ACTIVITY_ITEM_DTO>& pool, KOSList** out)
{
    if (!m_bucketList.IsValid()) return false;
    auto keys = [](const KDKArray<KIC_ACTIVITY_ITEM_DTO>& array) {
        KICActivityItemKeys out;
        for (uint32_t i = 0; i < array.GetCount(); ++i) out.push_back(array.GetAt(i));
        return out;
    };
    KICActivityItemList selected;
    const bool ok = m_bucketList->ApplySavedChoices(keys(included), keys(excluded), keys(pool), selected);
    ConvertActivityItemsToDAO(selected, out);
    return ok;
}

bool KICActivityDataService::SetInclusionSetting(int32_t mode, KOSList* views, int32_t inclusion, KOSList** added,
                                                 KOSList** removed)
{
    if (views == nullptr || !m_bucketList.IsValid()) return false;
    KICActivityItemList items, addedItems, removedItems;
    if (!ItemsFromViews(views, items) ||
        !m_bucketList->SetInclusionSetting(mode, items, inclusion, addedItems, removedItems))
        return false;
    if (added != nullptr) ConvertActivityItemsToDAO(addedItems, added);
    if (removed != nullptr) ConvertActivityItemsToDAO(removedItems, removed);
    return true;
}

bool KICActivityDataService::ReplaceActivityItems(int32_t mode, KICActivityBucketDAO* view, uint32_t count,
                                                  KOSList* views, KOSList** added)
{
    if (!m_bucketList.IsValid() || count == 0 || views == nullptr || added == nullptr) return false;
    KICActivityBucket* bucket = nullptr;
    if (view != nullptr) {
        if (!ValidSequenceNumber(view->GetSequenceNumber())) return false;
        bucket = GetBucketFromDAO(view);
        if (bucket == nullptr) return false;
    }
    KICActivityItemList items, addedItems;
    if (!ItemsFromViews(views, items) || !m_bucketList->ReplaceItems(mode, bucket, count, items, addedItems))
        return false;
    if (!addedItems.empty()) ConvertActivityItemsToDAO(addedItems, added);
    return true;
}
