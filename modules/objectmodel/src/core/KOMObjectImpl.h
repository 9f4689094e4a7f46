// KOMObjectImpl<Face, Core>: joins a public face (KOMObject or an interface derived from it), the
// KOMAnimation face and an object core in one allocation. It owns reference counting and
// interface lookup, builds the step records of the animation shortcuts and forwards every other
// operation to the core. The class below it supplies Clone, and the core's DrawShape and
// HitTestShape.
#pragma once

#include <new>

#include "KOMObjectCoreImpl.h"

template <class Face, class Core = KOMObjectCoreImpl>
class KOMObjectImpl : public Face, public KOMAnimation, public Core {
public:
    template <class... Args>
    explicit KOMObjectImpl(Args&&... args) : Core(std::forward<Args>(args)...)
    {
        Core::SetBackLinks(static_cast<KOMObject*>(this), static_cast<KOMAnimation*>(this));
    }

    uint32_t AddRef() override { return Core::AddRefObject(); }
    uint32_t Release() override { return Core::ReleaseObject(); }

    // The core id hands out the core without a reference; then the class's own ids
    // (QueryOwnInterface); then the KOMObject, KOSObject, KOSInterface and KOMAnimation ids.
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (out == nullptr) return false;
        if (id != nullptr && *id == KOM_OBJECT_CORE_ID) {
            *out = static_cast<KOMObjectCoreImpl*>(this);
            return true;
        }
        if (id != nullptr && QueryOwnInterface(*id, out)) {
            Core::AddRefObject();
            return true;
        }
        return Core::QueryInterface(id, out);
    }

    using Core::Compare;
    int32_t Compare(KOSObject* other) override
    {
        KOMObjectCoreImpl* core = KOMCoreOf(other);
        if (core == nullptr) {
            if (other == nullptr) return 1;
            const int c = kpl::CompareGuid(*GetTypeId(), *other->GetTypeId());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        return Core::Compare(core);
    }
    const GUID* GetTypeId() override { return &IID_KOMObject; }

    uint32_t GetType() override { return Core::GetType(); }
    uint32_t GetId() override { return Core::GetId(); }
    KOSRECT* GetBoundingRect(KOSRECT* out) override { return Core::GetBoundingRect(out); }
    uint32_t HitTest(float x, float y, uint32_t hitMode, KOSTransform* transform) override
    {
        return Core::HitTest(x, y, hitMode, transform);
    }
    void GetRect(KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation) override
    {
        Core::GetRect(topLeft, bottomRight, rotation);
    }
    void GetHandlePoints(KOS_POINTF* out) override { Core::GetHandlePoints(out); }
    void SetRect(float x1, float y1, float x2, float y2, float rotation) override
    {
        Core::SetRect(rotation, x1, y1, x2, y2);
    }
    void MoveHandle(uint32_t handle, float dx, float dy, uint32_t snapFlags, float gridStep) override
    {
        Core::MoveHandle(handle, dx, dy, snapFlags, gridStep);
    }
    void Rotate(float angle, uint32_t snapFlags, float snapStep) override { Core::Rotate(angle, snapFlags, snapStep); }
    void Move(float dx, float dy, uint32_t snapFlags, float gridStep) override
    {
        Core::Move(dx, dy, snapFlags, gridStep);
    }
    uint32_t GetSupportedProperties() override { return Core::GetSupportedProperties(); }
    uint32_t GetDefinedProperties() override { return Core::GetDefinedProperties(); }
    float GetLineWidth() override { return Core::GetLineWidth(); }
    uint32_t GetLineColor() override { return Core::GetLineColor(); }
    uint32_t GetLineStyle() override { return Core::GetLineStyle(); }
    uint32_t GetLineCaps() override { return Core::GetLineCaps(); }
    uint32_t GetFillColor() override { return Core::GetFillColor(); }
    uint8_t GetTransparency() override { return Core::GetTransparency(); }
    void SetLineWidth(float width) override { Core::SetLineWidth(width, false); }
    void SetLineColor(uint32_t argb) override { Core::SetLineColor(argb, false); }
    void SetLineStyle(uint32_t style) override { Core::SetLineStyle(style); }
    void SetLineCaps(uint32_t caps) override { Core::SetLineCaps(caps); }
    void SetFillColor(uint32_t argb) override { Core::SetFillColor(argb); }
    void SetTransparency(uint8_t transparency) override { Core::SetTransparency(transparency, false); }
    bool IsVisible() override { return Core::IsVisible(); }
    void SetVisible(bool visible) override { Core::SetVisible(visible); }
    bool IsAnimating() override { return Core::IsAnimating(); }
    void SetAnimating(bool animating) override { Core::SetAnimating(animating); }
    void Draw(KGSGraphics* graphics, uint32_t drawFlags) override { Core::Draw(graphics, drawFlags); }
    void GetStyle(KOMEditor* sink) override { Core::GetStyle(sink); }
    bool GetMetaData(const char16_t* name, KOSObject** out) override { return Core::GetMetaData(name, out); }
    void SetMetaData(const char16_t* name, KOSObject* value, uint32_t flags) override
    {
        Core::SetMetaData(name, value, flags);
    }
    bool GetMetaDataList(uint32_t required, uint32_t excluded, KOSList** out, uint32_t) override
    {
        return Core::GetMetaDataList(required, excluded, out);
    }
    bool GetParent(KOMObject** out) override { return Core::GetParent(out); }

    bool AddAnimationStep(const KOM_ANIMATION_STEP* step) override { return Core::AddAnimationStep(step); }
    bool AddPositionAnimation(uint32_t set, float start, float duration, float x, float y, uint32_t flags) override
    {
        return AddStep(set, KOM_ANIMATION_POSITION, start, duration, Float(x), Float(y), flags);
    }
    bool AddRotationAnimation(uint32_t set, float start, float duration, float angle, uint32_t flags) override
    {
        return AddStep(set, KOM_ANIMATION_ROTATION, start, duration, Float(angle), Float(0), flags);
    }
    bool AddScaleAnimation(uint32_t set, float start, float duration, float sx, float sy, uint32_t flags) override
    {
        return AddStep(set, KOM_ANIMATION_SCALE, start, duration, Float(sx), Float(sy), flags);
    }
    bool AddLineColorAnimation(uint32_t set, float start, float duration, uint32_t argb, uint32_t flags) override
    {
        return AddStep(set, KOM_ANIMATION_LINE_COLOR, start, duration, Word(argb), Word(0), flags);
    }
    bool AddLineWidthAnimation(uint32_t set, float start, float duration, float width, uint32_t flags) override
    {
        return AddStep(set, KOM_ANIMATION_LINE_WIDTH, start, duration, Float(width), Float(0), flags);
    }
    bool AddFillColorAnimation(uint32_t set, float start, float duration, uint32_t argb, uint32_t flags) override
    {
        return AddStep(set, KOM_ANIMATION_FILL_COLOR, start, duration, Word(argb), Word(0), flags);
    }
    bool AddTransparencyAnimation(uint32_t set, float start, float duration, uint8_t transparency,
                                  uint32_t flags) override
    {
        return AddStep(set, KOM_ANIMATION_TRANSPARENCY, start, duration, Word(transparency), Word(0), flags);
    }
    bool RemoveAnimationStep(const KOM_ANIMATION_STEP* step) override { return Core::RemoveAnimationStep(step); }
    bool RemoveAnimationStepAt(uint32_t set, uint32_t index) override
    {
        return Core::RemoveAnimationStepAt(set, index);
    }
    void RemoveAnimationSet(uint32_t mask) override { Core::RemoveAnimationSet(mask); }
    uint32_t GetAnimationStepCount(uint32_t mask) override { return Core::GetAnimationStepCount(mask); }
    bool GetAnimationStep(uint32_t mask, uint32_t index, KOM_ANIMATION_STEP* out) override
    {
        return Core::GetAnimationStep(mask, index, out);
    }
    bool IsAnimationLooping(uint32_t mask) override { return Core::IsAnimationLooping(mask); }
    void SetAnimationLooping(uint32_t mask, bool looping) override { Core::SetAnimationLooping(mask, looping); }
    bool PlayAnimation(uint32_t mask, float time) override { return Core::PlayAnimation(mask, time); }
    void StopAnimation(uint32_t mask, bool restore) override { Core::StopAnimation(mask, restore); }
    bool UpdateAnimation(uint32_t mask, float time, KOSRECT* changed) override
    {
        return Core::UpdateAnimation(mask, time, changed);
    }
    bool IsAnimationPlaying(uint32_t mask) override { return Core::IsAnimationPlaying(mask); }
    void QueueAnimationSet(uint32_t mask) override { Core::QueueAnimationSet(mask); }
    void NextQueuedAnimationSet() override { Core::NextQueuedAnimationSet(); }

protected:
    ~KOMObjectImpl() override = default;

    // The class's own interface ids: store the interface in `out` (no reference) and return true.
    virtual bool QueryOwnInterface(const GUID&, void**) { return false; }

private:
    static KOM_STEP_VALUE Float(float f)
    {
        KOM_STEP_VALUE v;
        v.f = f;
        return v;
    }
    static KOM_STEP_VALUE Word(uint32_t u)
    {
        KOM_STEP_VALUE v;
        v.u = u;
        return v;
    }
    bool AddStep(uint32_t set, uint32_t kind, float start, float duration, KOM_STEP_VALUE v1, KOM_STEP_VALUE v2,
                 uint32_t flags)
    {
        const KOM_ANIMATION_STEP step{set, kind, flags, start, duration, v1, v2};
        return Core::AddAnimationStep(&step);
    }
};
