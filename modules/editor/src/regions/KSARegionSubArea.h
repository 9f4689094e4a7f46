// KSARegionSubArea and AttRule: one rectangular (or whole non-rectangular) piece of an activity
// page's areas, with the attribute rules of every area that covers it.
//
// A sub-area is made and held by its KSARegionManager; the manager back-link is not counted.
// Everything runs on the page view's thread; only the reference counts are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KOMHelperSupport.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObject.h"
#include "kom/KOMRegionArea.h"
#include "kos/KOSGeometry.h"

class KSARegionManager;

// The elements of a collection that answer `id`, in enumeration order, each with a reference.
template <class T>
std::vector<KDKPtr<T>> KSACollectionItems(KOSCollection* collection, const GUID& id)
{
    std::vector<KDKPtr<T>> items;
    KDKPtr<KOSEnumeration> walk;
    if (collection == nullptr || !collection->GetEnumeration(&walk) || !walk.IsValid()) return items;
    while (walk->HasMoreElements()) {
        KOSInterface* element = nullptr; // borrowed
        if (!walk->GetNextElement(&element)) break;
        KDKPtr<T> item = KOMQuery<T>(element, id);
        if (item.IsValid()) items.push_back(item);
    }
    return items;
}

KOS_DEFINE_ID(IID_KSARegionSubArea, "{5CA54D45-5CEA-4205-BCF4-553A495915E7}");
KOS_DEFINE_ID(KSA_ATT_RULE_TYPE_ID, "{7D782C93-6E31-452F-A19C-E11CC48DB07B}");

// The values an attribute name requires, each held once, in ordinal order.
class AttRule final : public KOSObject {
public:
    // A new empty rule (count 1); null when memory is short.
    static AttRule* Create();

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // A new rule with a copy of the values.
    bool Clone(KOSObject** out) override;
    // By identity: 0 for the same rule, 1 when the other lies at a lower address, else -1.
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &KSA_ATT_RULE_TYPE_ID; }

    void AddValue(const std::u16string& value) { m_values.insert(value); }
    void RemoveValue(const std::u16string& value) { m_values.erase(value); }
    const std::set<std::u16string>& GetValues() const { return m_values; }

private:
    AttRule() = default;
    ~AttRule() override = default;

    std::atomic<uint32_t> m_count{1};
    std::set<std::u16string> m_values;
};

// The results of KSARegionSubArea::MatchObject.
enum KSA_MATCH : uint32_t {
    KSA_MATCH_NONE = 0,      // the object carries none of the rules' names
    KSA_MATCH_REJECTED = 1,  // it carries some name and fails a rule
    KSA_MATCH_SATISFIED = 2, // it satisfies every rule
};

class KSARegionSubArea final : public KOSInterface {
public:
    // Count 1; the base shape gets a reference (may be null).
    static KSARegionSubArea* Create(KSARegionManager* manager, KOSShape* baseShape);
    // A copy sharing the base shape and the areas, with clones of the rules (count 1).
    static KSARegionSubArea* Copy(const KSARegionSubArea& other);

    uint32_t AddRef() override;
    uint32_t Release() override;
    // Answers the KOSInterface id and its own id.
    bool QueryInterface(const GUID* id, void** out) override;

    void SetBaseShape(KOSShape* shape) { m_baseShape = shape; }
    // The base shape with a reference; false when there is none.
    bool GetBaseShape(KOSShape** out);
    // Borrowed.
    KOSShape* BaseShape() const { return m_baseShape.Get(); }
    bool Contains(float x, float y);

    // Adds the area's value to the rule of its name (read the other way round where the manager
    // says the page was written so) and appends the area.
    void AddArea(KOMRegionArea* area);
    // The last occurrence of the area (identity) removed; false when it is not here.
    bool RemoveArea(KOMRegionArea* area);
    // The rule of the area's name loses the area's value; a rule left empty stays.
    void RemoveAreaAt(uint32_t index);
    bool HasAreas() const { return !m_areas.empty(); }

    uint32_t MatchObject(KOMObject* object);
    // The first area's flags; 0 without areas.
    uint32_t GetLayoutFlags();
    // The first area's accept effect when satisfied, else its reject effect; 0 without areas or
    // when the area has no entry for the action.
    uint32_t GetEffectForAction(uint32_t action, bool satisfied);

    const std::map<std::u16string, KDKPtr<AttRule>>& Rules() const { return m_rules; }
    size_t AreaCount() const { return m_areas.size(); }

private:
    KSARegionSubArea(KSARegionManager* manager, KOSShape* baseShape);
    KSARegionSubArea(const KSARegionSubArea& other);
    ~KSARegionSubArea() override = default;

    std::atomic<uint32_t> m_count{1};
    KDKPtr<KOSShape> m_baseShape;
    std::vector<KDKPtr<KOMRegionArea>> m_areas;
    // Per area: the attribute name and value its rule was given (read once, when it was added).
    std::vector<std::pair<std::u16string, std::u16string>> m_keys;
    std::map<std::u16string, KDKPtr<AttRule>> m_rules;
    KSARegionManager* m_manager; // not counted: the owner
};
