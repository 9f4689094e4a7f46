// KOMRegionAreaImpl: a region area. Never changed but through SetEffectsForAction; used on the
// document's thread, only its reference count is atomic.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <utility>

#include "kdk/KDKPtr.h"
#include "kom/KOMRegionArea.h"

class KOMRegionAreaImpl final : public KOMRegionArea {
public:
    // A clone of the shape, copies of the texts (null: empty), the flags normalized; a new id.
    // `IsValid` is false when the shape could not be copied.
    KOMRegionAreaImpl(KOSShape* shape, const char16_t* name, const char16_t* value, uint32_t flags);

    bool IsValid() const { return m_shape.IsValid(); }
    // 0 stays 0; otherwise 0x20000000, the anchor pair, 0x10000000 when given, one tile direction
    // and 0x1 when given; all other bits are dropped.
    static uint32_t NormalizeFlags(uint32_t flags);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOMRegionArea; }

    void SetEffectsForAction(uint32_t action, uint32_t acceptEffect, uint32_t rejectEffect) override;
    uint32_t GetId() override { return m_id; }
    bool GetShape(KOSShape** out) override;
    bool GetName(KOSString** out) override;
    bool GetValue(KOSString** out) override;
    uint32_t GetFlags() override { return m_flags; }
    bool GetActions(KOSList** out) override;
    bool GetEffectsForAction(uint32_t action, uint32_t* acceptEffect, uint32_t* rejectEffect) override;

private:
    ~KOMRegionAreaImpl() = default;

    std::atomic<uint32_t> m_refCount{1};
    uint32_t m_id;
    KDKPtr<KOSShape> m_shape;
    std::u16string m_name;
    std::u16string m_value;
    uint32_t m_flags;
    // Action type -> {accept effect, reject effect}.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> m_actions;
};
