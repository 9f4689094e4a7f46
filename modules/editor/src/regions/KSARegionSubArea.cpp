#include "KSARegionSubArea.h"

#include <algorithm>
#include <new>

#include "KOMHelperSupport.h"
#include "KSARegionManager.h"
#include "kdk/KDKCore.h"
#include "kos/KOSString.h"

// ---- AttRule ------------------------------------------------------------------------------------

AttRule* AttRule::Create() { return new (std::nothrow) AttRule(); }

uint32_t AttRule::AddRef() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t AttRule::Release()
{
    const uint32_t n = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
}

bool AttRule::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KOSObject && *id != KSA_ATT_RULE_TYPE_ID)) return false;
    AddRef();
    *out = static_cast<KOSObject*>(this);
    return true;
}

bool AttRule::Clone(KOSObject** out)
{
    if (out == nullptr) return false;
    AttRule* copy = Create();
    *out = copy;
    if (copy == nullptr) return false;
    copy->m_values = m_values;
    return true;
}

int32_t AttRule::Compare(KOSObject* other)
{
    if (other == static_cast<KOSObject*>(this)) return 0;
    return reinterpret_cast<uintptr_t>(other) < reinterpret_cast<uintptr_t>(static_cast<KOSObject*>(this)) ? 1 : -1;
}

// ---- KSARegionSubArea ---------------------------------------------------------------------------

KSARegionSubArea::KSARegionSubArea(KSARegionManager* manager, KOSShape* baseShape)
    : m_baseShape(baseShape), m_manager(manager)
{
}

KSARegionSubArea::KSARegionSubArea(const KSARegionSubArea& other)
    : KOSInterface(), m_baseShape(other.m_baseShape), m_areas(other.m_areas), m_keys(other.m_keys), m_manager(other.m_manager)
{
    for (const auto& [name, rule] : other.m_rules) {
        KDKPtr<KOSObject> copy;
        if (rule.IsValid() && rule->Clone(&copy)) m_rules[name] = static_cast<AttRule*>(copy.Get());
    }
}

KSARegionSubArea* KSARegionSubArea::Create(KSARegionManager* manager, KOSShape* baseShape)
{
    return new (std::nothrow) KSARegionSubArea(manager, baseShape);
}

KSARegionSubArea* KSARegionSubArea::Copy(const KSARegionSubArea& other)
{
    return new (std::nothrow) KSARegionSubArea(other);
}

uint32_t KSARegionSubArea::AddRef() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t KSARegionSubArea::Release()
{
    const uint32_t n = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
}

bool KSARegionSubArea::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KSARegionSubArea)) return false;
    AddRef();
    *out = this;
    return true;
}

bool KSARegionSubArea::GetBaseShape(KOSShape** out)
{
    if (out == nullptr) return false;
    *out = m_baseShape.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KSARegionSubArea::Contains(float x, float y) { return m_baseShape.IsValid() && m_baseShape->Contains(x, y); }

namespace {

std::u16string AreaText(KOMRegionArea* area, bool name)
{
    KDKPtr<KOSString> text;
    const bool got = name ? area->GetName(&text) : area->GetValue(&text);
    return got ? KOMText(text.Get()) : std::u16string();
}

// The texts of the string elements of a metadata value that is an array, list or set; nothing
// for any other value.
std::vector<std::u16string> ElementTexts(KOSObject* value)
{
    std::vector<std::u16string> texts;
    KDKPtr<KOSCollection> collection = KOMQuery<KOSCollection>(value, IID_KOSCollection);
    for (const KDKPtr<KOSString>& text : KSACollectionItems<KOSString>(collection.Get(), IID_KOSString))
        texts.push_back(KOMText(text.Get()));
    return texts;
}

} // namespace

void KSARegionSubArea::AddArea(KOMRegionArea* area)
{
    if (area == nullptr) return;
    std::pair<std::u16string, std::u16string> keys{AreaText(area, true), AreaText(area, false)};
    if (m_manager != nullptr && m_manager->ReadsAreaSwapped(keys.first, keys.second)) std::swap(keys.first, keys.second);
    KDKPtr<AttRule>& rule = m_rules[keys.first];
    if (!rule.IsValid()) rule.Attach(AttRule::Create());
    if (rule.IsValid()) rule->AddValue(keys.second);
    m_areas.emplace_back(area);
    m_keys.push_back(std::move(keys));
}

bool KSARegionSubArea::RemoveArea(KOMRegionArea* area)
{
    for (size_t i = m_areas.size(); i-- > 0;) {
        if (m_areas[i].Get() != area) continue;
        RemoveAreaAt(static_cast<uint32_t>(i));
        return true;
    }
    return false;
}

void KSARegionSubArea::RemoveAreaAt(uint32_t index)
{
    if (index >= m_areas.size()) return;
    const auto& [name, value] = m_keys[index];
    if (auto it = m_rules.find(name); it != m_rules.end() && it->second.IsValid()) it->second->RemoveValue(value);
    m_areas.erase(m_areas.begin() + index);
    m_keys.erase(m_keys.begin() + index);
}

uint32_t KSARegionSubArea::MatchObject(KOMObject* object)
{
    if (object == nullptr) return KSA_MATCH_NONE;
    uint32_t state = KSA_MATCH_NONE;
    size_t satisfied = 0;
    for (const auto& [name, rule] : m_rules) {
        KDKPtr<KOSObject> value;
        if (!object->GetMetaData(name.c_str(), &value) || !value.IsValid()) continue;
        const std::vector<std::u16string> texts = ElementTexts(value.Get());
        if (rule.IsValid())
            for (const std::u16string& required : rule->GetValues())
                if (std::find(texts.begin(), texts.end(), required) == texts.end()) return KSA_MATCH_REJECTED;
        state = KSA_MATCH_SATISFIED;
        ++satisfied;
    }
    if (state == KSA_MATCH_SATISFIED && satisfied != m_rules.size()) return KSA_MATCH_REJECTED;
    return state;
}

uint32_t KSARegionSubArea::GetLayoutFlags() { return m_areas.empty() ? 0 : m_areas.front()->GetFlags(); }

uint32_t KSARegionSubArea::GetEffectForAction(uint32_t action, bool satisfied)
{
    if (m_areas.empty()) return 0;
    uint32_t accept = 0, reject = 0;
    if (!m_areas.front()->GetEffectsForAction(action, &accept, &reject)) return 0;
    return satisfied ? accept : reject;
}
