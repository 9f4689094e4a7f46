#include "KOMDataElement.h"

#include <cmath>
#include <cstring>
#include <new>

#include "kdk/KDKCore.h"
#include "kdk/KDKObjectFunctions.h"
#include "kos/KOSString.h"

namespace {

constexpr float kTolerance = 0.0001f;

bool Equal(float a, float b) { return std::fabs(a - b) < kTolerance; }

template <class T>
bool AnswerObject(T* self, const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && (*id == IID_KOSObject || *id == IID_KOSInterface)) {
        self->AddRef();
        *out = static_cast<KOSObject*>(self);
        return true;
    }
    *out = nullptr;
    return false;
}

} // namespace

KOMDataElement* KOMDataElement::Create(KOSObject* value, uint32_t flags)
{
    auto* element = new (std::nothrow) KOMDataElement(flags);
    if (element == nullptr) return nullptr;
    if (value != nullptr) {
        KOSObject* copy = nullptr;
        if (!KDKCloneCollection(value, &copy)) {
            element->Release();
            return nullptr;
        }
        element->m_value.Attach(copy);
    }
    return element;
}

uint32_t KOMDataElement::AddRef() { return static_cast<uint32_t>(++m_refCount); }

uint32_t KOMDataElement::Release()
{
    int32_t n = --m_refCount;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOMDataElement::QueryInterface(const GUID* id, void** out) { return AnswerObject(this, id, out); }

bool KOMDataElement::Clone(KOSObject** out)
{
    *out = Create(m_value.Get(), m_flags);
    return *out != nullptr;
}

int32_t KOMDataElement::Compare(KOSObject* other)
{
    KOSObject* against = other;
    if (other != nullptr && other->GetTypeId() != nullptr && *other->GetTypeId() == IID_KOMDataElement)
        against = static_cast<KOMDataElement*>(other)->m_value.Get();
    if (m_value.Get() == nullptr) return against == nullptr ? 0 : -1;
    if (against == nullptr) return 1;
    return m_value->Compare(against);
}

KOMTransitionSet* KOMTransitionSet::Create(KOSArray* steps, bool looping)
{
    auto* set = new (std::nothrow) KOMTransitionSet();
    if (set == nullptr) return nullptr;
    set->looping = looping;
    if (steps != nullptr) {
        KOSObject* copy = nullptr;
        if (!steps->Clone(&copy) || copy == nullptr) {
            set->Release();
            return nullptr;
        }
        KOSArray* array = nullptr;
        copy->QueryInterface(&IID_KOSArray, reinterpret_cast<void**>(&array));
        copy->Release();
        if (array == nullptr) {
            set->Release();
            return nullptr;
        }
        set->m_steps.Attach(array);
    }
    return set;
}

uint32_t KOMTransitionSet::AddRef() { return static_cast<uint32_t>(++m_refCount); }

uint32_t KOMTransitionSet::Release()
{
    int32_t n = --m_refCount;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOMTransitionSet::QueryInterface(const GUID* id, void** out) { return AnswerObject(this, id, out); }

bool KOMTransitionSet::Clone(KOSObject** out)
{
    *out = Create(m_steps.Get(), looping);
    return *out != nullptr;
}

int32_t KOMTransitionSet::Compare(KOSObject* other)
{
    if (other == nullptr || other->GetTypeId() == nullptr || *other->GetTypeId() != IID_KOMTransitionSet) {
        if (!m_steps.IsValid()) return -1;
        return m_steps->Compare(other);
    }
    auto* set = static_cast<KOMTransitionSet*>(other);
    const uint8_t mine = looping ? 1 : 0, theirs = set->looping ? 1 : 0;
    if (mine != theirs) return mine < theirs ? -1 : 1;
    if (!m_steps.IsValid()) return set->m_steps.IsValid() ? -1 : 0;
    if (!set->m_steps.IsValid()) return 1;
    return m_steps->Compare(set->m_steps.Get());
}

bool KOMTransitionSet::HasFinished(float time)
{
    if (finishTime > -1.0f - kTolerance && finishTime < -1.0f + kTolerance) return false;
    if (Equal(finishTime, time) || finishTime < time) return true;
    finishTime = -1.0f;
    return false;
}

uint32_t KOMTransitionSet::GetStepCount() { return m_steps.IsValid() ? m_steps->GetCount() : 0; }

bool KOMTransitionSet::GetStep(uint32_t index, KOM_ANIMATION_STEP* out)
{
    if (index >= GetStepCount()) return false;
    KOSInterface* element = nullptr;
    if (!m_steps->GetAt(index, &element) || element == nullptr) return false;
    auto* data = static_cast<KOSData*>(static_cast<KOSObject*>(element));
    if (data->GetSize() != sizeof(KOM_ANIMATION_STEP)) return false;
    std::memcpy(out, data->GetBuffer(), sizeof(KOM_ANIMATION_STEP));
    return true;
}

void KOMTransitionSet::RemoveStepAt(uint32_t index)
{
    if (index < GetStepCount()) m_steps->RemoveAt(index);
}

void KOMTransitionSet::RemoveAllSteps()
{
    if (m_steps.IsValid()) m_steps->Clear();
}

bool KOMTransitionSet::AddStep(const KOM_ANIMATION_STEP* step)
{
    if (!m_steps.IsValid()) {
        if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateArray(&m_steps)) return false;
    }
    KDKPtr<KOSData> copy;
    if (!KDKObjectFactory->CreateData(step, sizeof(*step), false, &copy)) return false;
    const uint32_t count = m_steps->GetCount();
    uint32_t place = count;
    for (uint32_t i = 0; i < count; ++i) {
        KOM_ANIMATION_STEP existing{};
        if (!GetStep(i, &existing)) continue;
        if (!Equal(step->start, existing.start)) {
            if (step->start < existing.start) {
                place = i;
                break;
            }
            continue;
        }
        if (Equal(step->duration, existing.duration)) {
            place = i + 1;
            break;
        }
        if (step->duration < existing.duration) {
            place = i;
            break;
        }
    }
    if (place >= count)
        m_steps->Add(copy.Get());
    else
        m_steps->InsertAt(place, copy.Get());
    return true;
}

namespace {

// The step's interval, shrunk by the tolerance at each end unless it is shorter than that.
void Interval(const KOM_ANIMATION_STEP& step, float* from, float* to)
{
    *from = step.start;
    *to = step.start + step.duration;
    if (step.duration >= kTolerance) {
        *from += kTolerance;
        *to -= kTolerance;
    }
}

} // namespace

bool KOMTransitionSet::CanAddStep(const KOM_ANIMATION_STEP* step)
{
    if (!m_steps.IsValid()) return true;
    float from = 0, to = 0;
    Interval(*step, &from, &to);
    for (uint32_t i = 0; i < m_steps->GetCount(); ++i) {
        KOM_ANIMATION_STEP existing{};
        if (!GetStep(i, &existing) || existing.kind != step->kind) continue;
        float efrom = 0, eto = 0;
        Interval(existing, &efrom, &eto);
        if (!(efrom > to) && !(from > eto)) return false;
    }
    return true;
}
