#include "kic/KICInferenceEngine.h"

#include <algorithm>
#include <unordered_set>

#include "KICLessonCommon.h"

namespace {

constexpr char kSource[] = "KICInferenceEngineImpl";

} // namespace

struct KICInferenceEngineImpl::Entity {
    KDKPtr<KICItem> item;
    std::u16string name;
    std::vector<Entity*> parents;
    std::vector<Entity*> children;
    // The relation's value named like this entity, once some entity is placed under it.
    KDKPtr<KICItem> related;
    // Attribute id -> value items, positive and negated facts.
    std::unordered_map<int32_t, std::vector<KICItem*>> positive;
    std::unordered_map<int32_t, std::vector<KICItem*>> negated;
};

struct KICInferenceEngineImpl::Attribute {
    KDKPtr<KICItem> item;
    // Value id -> entities, in the order the values were first met.
    std::vector<std::pair<int32_t, std::vector<Entity*>>> positive;
    std::unordered_map<int32_t, size_t> positiveIndex;
    std::unordered_map<int32_t, std::vector<Entity*>> negated;
    // Value id -> id of the entity named like the value.
    std::unordered_map<int32_t, int32_t> sameName;
};

namespace {

template <class T>
void AppendOnce(std::vector<T*>& list, T* element)
{
    if (std::find(list.begin(), list.end(), element) == list.end()) list.push_back(element);
}

void AppendValueOnce(std::vector<KICItem*>& list, KICItem* value)
{
    const int32_t id = value->GetId();
    for (KICItem* v : list)
        if (v->GetId() == id) return;
    list.push_back(value);
}


} // namespace

KICInferenceEngineImpl::KICInferenceEngineImpl() = default;

KICInferenceEngineImpl::~KICInferenceEngineImpl()
{
    // Entities point at each other without references; they go with the maps.
    m_entitiesByName.clear();
    m_values.clear();
    m_attributes.clear();
    m_entities.clear();
}

bool KICInferenceEngineImpl::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(this, id, out, IID_KICInferenceEngine, IID_KOSInterface);
}

bool KICInferenceEngineImpl::SetKnowledgeBase(KICKnowledgeBase* knowledgeBase)
{
    m_knowledgeBase = knowledgeBase;
    return true;
}

bool KICInferenceEngineImpl::LoadData(const char16_t* locale, const char16_t* subject, int32_t minimumAge,
                                      int32_t maximumAge, KOSList* attributes, KICItem* relation)
{
    static constexpr char kFunction[] = "KICInferenceEngineImpl::LoadData";
    KIC_LOG(kFunction, 1, u"Load Data - Begin\n");
    bool ok = true;
    for (KICItem* attribute : KICElements<KICItem>(attributes)) {
        if (!ok) break;
        ok = LoadFactsForAttribute(locale, subject, minimumAge, maximumAge, false, attribute);
    }
    if (ok && relation != nullptr) ok = LoadFactsForAttribute(locale, subject, minimumAge, maximumAge, true, relation);
    KIC_LOG(kFunction, 1, u"Load Data - End\n");
    return ok;
}

bool KICInferenceEngineImpl::LoadFactsForAttribute(const char16_t* locale, const char16_t* subject,
                                                   int32_t minimumAge, int32_t maximumAge, bool relation,
                                                   KICItem* attribute)
{
    static constexpr char kFunction[] = "KICInferenceEngineImpl::LoadFactsForAttribute";
    if (attribute == nullptr) return false;
    KIC_LOG(kFunction, 1, u"Getting facts for attribute [%ls]\n", KICKeyName(attribute).c_str());
    if (!m_knowledgeBase.IsValid()) return false;
    KDKPtr<KOSList> facts;
    if (!m_knowledgeBase->GetFacts(locale, nullptr, attribute, nullptr, subject, minimumAge, maximumAge, &facts, 1) ||
        !facts.IsValid())
        return false;

    auto& slot = m_attributes[attribute->GetId()];
    if (!slot) {
        slot = std::make_unique<Attribute>();
        slot->item = attribute;
    }

    struct Parts {
        KDKPtr<KICItem> entity, value;
        bool negate;
    };
    std::vector<Parts> parts;
    for (KICFact* fact : KICElements<KICFact>(facts.Get())) {
        Parts p;
        fact->GetEntity(&p.entity);
        fact->GetValue(&p.value);
        p.negate = fact->IsNegated();
        if (!p.entity.IsValid() || !p.value.IsValid()) return false;
        parts.push_back(std::move(p));
    }
    if (!relation) {
        for (Parts& p : parts) {
            RegisterEntity(p.entity.Get());
            RegisterValue(p.value.Get());
            AddFact(false, p.negate, p.entity.Get(), attribute, p.value.Get());
        }
        return true;
    }
    // Every entity of the relation is known by name before any fact places one under another.
    for (Parts& p : parts) {
        RegisterEntity(p.entity.Get());
        RegisterValue(p.value.Get());
    }
    for (Parts& p : parts) AddFact(true, p.negate, p.entity.Get(), attribute, p.value.Get());
    return true;
}

KICInferenceEngineImpl::Entity* KICInferenceEngineImpl::RegisterEntity(KICItem* item)
{
    auto& slot = m_entities[item->GetId()];
    if (!slot) {
        slot = std::make_unique<Entity>();
        slot->item = item;
        slot->name = KICKeyName(item);
        // A later entity with the same name takes the name.
        m_entitiesByName[slot->name] = slot.get();
    }
    return slot.get();
}

void KICInferenceEngineImpl::RegisterValue(KICItem* item)
{
    auto& slot = m_values[item->GetId()];
    if (!slot.IsValid()) slot = item;
}

void KICInferenceEngineImpl::AddFact(bool relation, bool negate, KICItem* entityItem, KICItem* attributeItem,
                                     KICItem* valueItem)
{
    static constexpr char kFunction[] = "KICInferenceEngineImpl::AddFact";
    Entity* entity = m_entities.at(entityItem->GetId()).get();
    Attribute* attribute = m_attributes.at(attributeItem->GetId()).get();
    KICItem* value = m_values.at(valueItem->GetId()).Get();
    const int32_t valueId = value->GetId();
    const std::u16string valueName = KICKeyName(value);

    if (!relation) {
        std::vector<Entity*>* entities;
        if (negate) {
            entities = &attribute->negated[valueId];
        } else {
            auto found = attribute->positiveIndex.find(valueId);
            if (found == attribute->positiveIndex.end()) {
                found = attribute->positiveIndex.emplace(valueId, attribute->positive.size()).first;
                attribute->positive.emplace_back(valueId, std::vector<Entity*>());
            }
            entities = &attribute->positive[found->second].second;
        }
        AppendOnce(*entities, entity);
        if (entity->name == valueName) {
            if (KDKDebug.IsValid())
                KDKDebug->Log("KICAttribute", __LINE__, "KICAttribute::AddValueAndEntity", 1, 2, 0, nullptr,
                              u"Same name - entity and value [%ls]\n", valueName.c_str());
            attribute->sameName[valueId] = entity->item->GetId();
        }
        AppendValueOnce((negate ? entity->negated : entity->positive)[attributeItem->GetId()], value);
        return;
    }

    auto parentFound = m_entitiesByName.find(valueName);
    if (parentFound == m_entitiesByName.end()) {
        KIC_LOG(kFunction, 2, u"Entity %ls not found - ignoring fact\n", valueName.c_str());
        return;
    }
    Entity* parent = parentFound->second;
    parent->related = value;
    AppendOnce(parent->children, entity);
    AppendOnce(entity->parents, parent);
}

bool KICInferenceEngineImpl::GetValues(KICItem* entityItem, KICItem* attributeItem, KOSList** out, uint32_t)
{
    static constexpr char kFunction[] = "KICInferenceEngineImpl::GetValues";
    if (out != nullptr) *out = nullptr;
    if (entityItem == nullptr || attributeItem == nullptr || out == nullptr) return false;
    auto entity = m_entities.find(entityItem->GetId());
    if (entity == m_entities.end()) {
        KIC_LOG(kFunction, 2, u"Entity not found [%ls]\n", KICKeyName(entityItem).c_str());
        return false;
    }
    if (m_attributes.find(attributeItem->GetId()) == m_attributes.end()) {
        KIC_LOG(kFunction, 2, u"Attribute not found [%ls]\n", KICKeyName(attributeItem).c_str());
        return false;
    }
    const int32_t attributeId = attributeItem->GetId();
    std::vector<KICItem*> values;
    std::unordered_set<Entity*> visited;
    // Ancestors first, depth first; each entity's negations drop what it inherited, then its
    // own values follow.
    auto walk = [&](auto& self, Entity* e) -> void {
        if (!visited.insert(e).second) return;
        for (Entity* parent : e->parents) self(self, parent);
        if (auto negated = e->negated.find(attributeId); negated != e->negated.end()) {
            for (KICItem* n : negated->second) {
                const int32_t id = n->GetId();
                values.erase(std::remove_if(values.begin(), values.end(), [id](KICItem* v) { return v->GetId() == id; }),
                             values.end());
            }
        }
        if (auto positive = e->positive.find(attributeId); positive != e->positive.end())
            values.insert(values.end(), positive->second.begin(), positive->second.end());
    };
    walk(walk, entity->second.get());

    KOSList* list = KICNewList();
    if (list == nullptr) return false;
    for (KICItem* v : values) list->AddTail(v);
    *out = list;
    if (values.empty()) {
        KIC_LOG(kFunction, 2, u"No values found\n");
        return false;
    }
    return true;
}

bool KICInferenceEngineImpl::GetEntitiesByAttribute(KICItem* attributeItem, std::vector<KICItem*>& out)
{
    static constexpr char kFunction[] = "KICInferenceEngineImpl::GetEntitiesByAttribute";
    auto found = attributeItem != nullptr ? m_attributes.find(attributeItem->GetId()) : m_attributes.end();
    if (found == m_attributes.end()) {
        KIC_LOG(kFunction, 2, u"Attribute not found[%ls]\n", KICKeyName(attributeItem).c_str());
        return false;
    }
    Attribute* attribute = found->second.get();
    const int32_t attributeId = attributeItem->GetId();
    for (auto& [valueId, entities] : attribute->positive) {
        const auto sameName = attribute->sameName.find(valueId);
        for (Entity* entity : entities) {
            if (sameName != attribute->sameName.end() && sameName->second == entity->item->GetId() &&
                !entity->children.empty() && entity->parents.empty()) {
                if (KDKDebug.IsValid())
                    KDKDebug->Log("KICAttribute", __LINE__, "KICAttribute::GetEntities", 1, 2, 0, nullptr,
                                  u"Filtering entity [%ls]\n", entity->name.c_str());
            } else {
                out.push_back(entity->item.Get());
            }
            // The descendants that inherit: a child with a value of its own is listed under that
            // value and not descended into here.
            std::unordered_set<Entity*> visited{entity};
            auto descend = [&](auto& self, Entity* e) -> void {
                for (Entity* child : e->children) {
                    if (child->positive.count(attributeId) != 0 || !visited.insert(child).second) continue;
                    out.push_back(child->item.Get());
                    self(self, child);
                }
            };
            descend(descend, entity);
        }
    }
    return true;
}

bool KICInferenceEngineImpl::GetEntities(KOSList* attributes, KOSList** out, uint32_t)
{
    static constexpr char kFunction[] = "KICInferenceEngineImpl::GetEntities";
    if (out != nullptr) *out = nullptr;
    if (attributes == nullptr || out == nullptr) return false;
    KIC_LOG(kFunction, 1, u"Get Entities - Begin\n");
    KOSList* list = KICNewList();
    if (list == nullptr) return false;
    *out = list;
    std::vector<KICItem*> found;
    std::unordered_set<KICItem*> seen;
    std::vector<KICItem*> ordered;
    for (KICItem* attribute : KICElements<KICItem>(attributes)) {
        found.clear();
        if (!GetEntitiesByAttribute(attribute, found)) return false;
        for (KICItem* e : found)
            if (seen.insert(e).second) ordered.push_back(e);
    }
    for (KICItem* e : ordered) list->AddTail(e);
    KIC_LOG(kFunction, 1, u"Get Entities - End\n");
    return true;
}

bool KICInferenceEngineImpl::GetRelatedValues(KOSList* values, KICRelatedValuesMap& out)
{
    static constexpr char kFunction[] = "KICInferenceEngineImpl::GetRelatedValues";
    const std::vector<KICItem*> given = KICElements<KICItem>(values);
    if (given.empty()) return false;
    std::unordered_set<int32_t> givenIds;
    std::unordered_map<std::u16string, KICItem*> givenByName;
    for (KICItem* v : given) {
        givenIds.insert(v->GetId());
        givenByName.emplace(KICKeyName(v), v);
    }
    for (KICItem* v : given) {
        KDKPtr<KOSList> related;
        related.Attach(KICNewList());
        if (!related.IsValid()) return false;
        related->AddTail(v);
        const std::u16string name = KICKeyName(v);
        if (auto start = m_entitiesByName.find(name); start != m_entitiesByName.end()) {
            std::unordered_set<Entity*> visited{start->second};
            auto take = [&](Entity* e) {
                if (e->related.IsValid()) {
                    if (givenIds.count(e->related->GetId()) != 0) related->AddTail(e->related.Get());
                } else if (auto match = givenByName.find(e->name); match != givenByName.end()) {
                    related->AddTail(match->second);
                }
            };
            auto up = [&](auto& self, Entity* e) -> void {
                for (Entity* parent : e->parents) {
                    if (!visited.insert(parent).second) continue;
                    take(parent);
                    self(self, parent);
                }
            };
            auto down = [&](auto& self, Entity* e) -> void {
                for (Entity* child : e->children) {
                    if (!visited.insert(child).second) continue;
                    take(child);
                    self(self, child);
                }
            };
            up(up, start->second);
            down(down, start->second);
        }
        out.SetAt(v->GetId(), related);
        KIC_LOG(kFunction, 1, u"Found %ld related values ids for [%ls]\n", static_cast<long>(related->GetCount()),
                name.c_str());
    }
    return true;
}

// ---- Topic records ----------------------------------------------------------------------------

KICAttrValues::KICAttrValues(KICItem* attribute) : m_attribute(attribute) { m_values.Attach(KICNewList()); }

KICAttrValues::~KICAttrValues() = default;

bool KICAttrValues::QueryInterface(const GUID* id, void** out) { return KICAnswerQuery(this, id, out, IID_KOSInterface); }

bool KICAttrValues::AddValue(KICItem* value)
{
    if (!m_values.IsValid()) return false;
    m_values->AddTail(value);
    return true;
}

bool KICAttrValues::GetValues(KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KOSObject* clone = nullptr;
    if (!m_values.IsValid() || !m_values->Clone(&clone) || clone == nullptr) return false;
    *out = static_cast<KOSList*>(clone);
    return true;
}

bool KICAttrValues::GetAttribute(KICItem** out)
{
    if (out == nullptr) return false;
    *out = m_attribute.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KICAttrValues::Equals(KICAttrValues* other)
{
    if (other == this) return true;
    if (other == nullptr || !m_attribute.IsValid() || !other->m_attribute.IsValid() ||
        m_attribute->GetId() != other->m_attribute->GetId())
        return false;
    auto ids = [](KOSList* list) {
        std::vector<int32_t> out;
        for (KICItem* v : KICElements<KICItem>(list)) out.push_back(v != nullptr ? v->GetId() : 0);
        std::sort(out.begin(), out.end());
        return out;
    };
    return ids(m_values.Get()) == ids(other->m_values.Get());
}
