// The inference engine: the facts of the attributes an activity needs, loaded from a knowledge
// base into memory once and answered with inheritance. A relation attribute (isa) places
// entities under other entities (DOG under MAMMAL under ANIMAL); an entity inherits the values
// of its ancestors unless it negates them, and its own values come after the inherited ones.
//
// Every walk through the hierarchy (values, descendants, related values) visits an entity at
// most once, so relation facts that form a cycle end the walk instead of recursing forever.
//
// Topic records (KICAttrValues) pair an attribute with the category values chosen for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KICRefCounted.h"
#include "kdk/KDKMap.h"
#include "kdk/KDKObject.h"
#include "kdk/KDKPtr.h"
#include "kic/KICContentModel.h"
#include "kic/KICRepository.h"

KOS_DEFINE_ID(IID_KICInferenceEngine, "{6376A7A0-0B85-4B57-9674-9283DB392566}");

// Value id -> the list of values related to it (the value itself first).
using KICRelatedValuesMap = KDKMap<int32_t, KDKPtr<KOSList>, KDKObjectHandler<int32_t>, KDKInterfaceHandler<KOSList>>;

class KICInferenceEngine : public KOSInterface {
public:
    // Keeps `knowledgeBase` (null allowed) with a reference in place of the one held before.
    // Always true.
    virtual bool SetKnowledgeBase(KICKnowledgeBase* knowledgeBase) = 0;
    // Loads the facts of every attribute item of `attributes` (in order, stopping at the first
    // failure), then those of `relation` as the hierarchy when it is not null. Adds to what is
    // loaded. A relation fact whose value names no loaded entity is skipped with a log line.
    virtual bool LoadData(const char16_t* locale, const char16_t* subject, int32_t minimumAge, int32_t maximumAge,
                          KOSList* attributes, KICItem* relation) = 0;
    // A new list in `out` of the entities that have a value for at least one of the attributes,
    // directly or by inheritance, each once. False when an argument is null or an attribute was
    // not loaded (the out list is then made and empty). The flag is not read.
    virtual bool GetEntities(KOSList* attributes, KOSList** out, uint32_t flag) = 0;
    // A new list in `out` of the values `entity` has for `attribute`, inherited ones first.
    // False when an argument is null, either item was not loaded, or the list is empty.
    virtual bool GetValues(KICItem* entity, KICItem* attribute, KOSList** out, uint32_t flag) = 0;
    // For every value of `values`, a new list under its id in `out`: the value, then the values
    // of the list met on the way up and down the hierarchy from the entity named like it. False
    // for a null or empty list.
    virtual bool GetRelatedValues(KOSList* values, KICRelatedValuesMap& out) = 0;
};

class KICInferenceEngineImpl final : public KICRefCounted<KICInferenceEngine> {
public:
    KICInferenceEngineImpl();
    ~KICInferenceEngineImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool SetKnowledgeBase(KICKnowledgeBase* knowledgeBase) override;
    bool LoadData(const char16_t* locale, const char16_t* subject, int32_t minimumAge, int32_t maximumAge,
                  KOSList* attributes, KICItem* relation) override;
    bool GetEntities(KOSList* attributes, KOSList** out, uint32_t flag) override;
    bool GetValues(KICItem* entity, KICItem* attribute, KOSList** out, uint32_t flag) override;
    bool GetRelatedValues(KOSList* values, KICRelatedValuesMap& out) override;

private:
    struct Entity;
    struct Attribute;

    bool LoadFactsForAttribute(const char16_t* locale, const char16_t* subject, int32_t minimumAge,
                               int32_t maximumAge, bool relation, KICItem* attribute);
    Entity* RegisterEntity(KICItem* item);
    void RegisterValue(KICItem* item);
    void AddFact(bool relation, bool negate, KICItem* entity, KICItem* attribute, KICItem* value);
    bool GetEntitiesByAttribute(KICItem* attribute, std::vector<KICItem*>& out);

    KDKPtr<KICKnowledgeBase> m_knowledgeBase;
    std::unordered_map<int32_t, std::unique_ptr<Entity>> m_entities;
    std::unordered_map<int32_t, std::unique_ptr<Attribute>> m_attributes;
    std::unordered_map<int32_t, KDKPtr<KICItem>> m_values;
    std::unordered_map<std::u16string, Entity*> m_entitiesByName;
};

// A topic: one attribute and the category values chosen for it.
class KICAttrValues final : public KICRefCounted<KOSInterface> {
public:
    explicit KICAttrValues(KICItem* attribute);
    ~KICAttrValues() override;

    bool QueryInterface(const GUID* id, void** out) override;
    // Appends without a test for duplicates; false when the value list is missing.
    bool AddValue(KICItem* value);
    // A copy of the value list.
    bool GetValues(KOSList** out);
    // The attribute with a reference.
    bool GetAttribute(KICItem** out);
    // True for the same record; false for null; otherwise true when both attributes have the same
    // id and the two value lists hold the same value ids the same number of times, in any order.
    bool Equals(KICAttrValues* other);

private:
    KDKPtr<KICItem> m_attribute;
    KDKPtr<KOSList> m_values;
};
