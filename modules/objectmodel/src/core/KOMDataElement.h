// KOMDataElement: one metadata item of a document object: its flags and a deep copy of its value.
// KOMTransitionSet: one animation set: ordered steps, looping flag, play start and finish times.
//
// Neither locks; the object core uses them under the document lock. Counts are atomic.
#pragma once

#include <atomic>

#include "kdk/KDKPtr.h"
#include "kom/KOMTypes.h"
#include "kos/KOSCollections.h"

class KOMDataElement final : public KOSObject {
public:
    // A new element holding a deep copy of `value` (KDKCloneCollection); null when the value
    // cannot be copied or memory runs out.
    static KOMDataElement* Create(KOSObject* value, uint32_t flags);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    // Compares the values: with another element its value, with anything else that object.
    // The flags take no part.
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOMDataElement; }

    uint32_t GetFlags() const { return m_flags; }
    // The stored value, borrowed.
    KOSObject* GetValue() const { return m_value.Get(); }

private:
    KOMDataElement(uint32_t flags) : m_flags(flags) {}
    ~KOMDataElement() override = default;

    std::atomic<int32_t> m_refCount{1};
    uint32_t m_flags;
    KDKPtr<KOSObject> m_value;
};

class KOMTransitionSet final : public KOSObject {
public:
    // `steps` (may be null) is copied with its own Clone.
    static KOMTransitionSet* Create(KOSArray* steps, bool looping);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // Same steps and looping flag; both times -1.
    bool Clone(KOSObject** out) override;
    // Looping flag, then the step lists; the times take no part.
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOMTransitionSet; }

    // Whether the set finished at or before `time`; a finish time after it is forgotten.
    bool HasFinished(float time);
    // Inserts a copy of the step by start, then duration (times equal within 0.0001).
    bool AddStep(const KOM_ANIMATION_STEP* step);
    // False when the step overlaps a step of its kind.
    bool CanAddStep(const KOM_ANIMATION_STEP* step);

    uint32_t GetStepCount();
    bool GetStep(uint32_t index, KOM_ANIMATION_STEP* out);
    void RemoveStepAt(uint32_t index);
    void RemoveAllSteps();

    // Read and written by the object core.
    float playStart = -1.0f;
    float finishTime = -1.0f;
    bool looping = false;

private:
    KOMTransitionSet() = default;
    ~KOMTransitionSet() override = default;

    std::atomic<int32_t> m_refCount{1};
    KDKPtr<KOSArray> m_steps; // KOSData of 28 bytes each, made on the first step
};
