// KOMContainerImpl<Face>: a container object: the KOMGroupObject operations over the container
// core, and style setters that forward to the children in one undo step.
#pragma once

#include "KOMGroupObjectCoreImpl.h"
#include "KOMObjectImpl.h"

template <class Face>
class KOMContainerImpl : public KOMObjectImpl<Face, KOMGroupObjectCoreImpl> {
    using Base = KOMObjectImpl<Face, KOMGroupObjectCoreImpl>;

public:
    using Base::Base;

    uint32_t GetChildCount() override { return this->ChildCount(); }
    bool GetChild(uint32_t index, KOMObject** out) override { return this->ChildAt(index, out); }
    int32_t GetChildIndex(KOMObject* child) override { return this->IndexOf(child); }
    bool GetChildRectById(uint32_t id, KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation) override
    {
        return this->ChildRectById(id, topLeft, bottomRight, rotation);
    }
    bool HitTestChildren(float x, float y, uint32_t hitMode, KOSTransform* transform, KOMObject** out) override
    {
        return this->HitTestChildrenOf(x, y, hitMode, transform, out);
    }

protected:
    bool QueryOwnInterface(const GUID& id, void** out) override
    {
        if (id == IID_KOMGroupObject) {
            *out = static_cast<KOMGroupObject*>(this);
            return true;
        }
        return false;
    }

    // Applies `set` to every child that supports `bit`, in one undo step.
    template <class F>
    void ForwardStyle(uint32_t bit, F set)
    {
        KOMCoreLock lock(this);
        this->BeginChanges();
        for (auto& child : this->children)
            if (child->GetSupportedProperties() & bit) set(child.Get());
        this->EndChanges();
    }
};

// Containers whose own style is their members': groups and collections.
template <class Face>
class KOMForwardingContainerImpl : public KOMContainerImpl<Face> {
public:
    using KOMContainerImpl<Face>::KOMContainerImpl;
    void SetLineWidth(float v) override
    {
        this->ForwardStyle(KOM_PROP_LINE_WIDTH, [v](KOMObject* o) { o->SetLineWidth(v); });
    }
    void SetLineColor(uint32_t v) override
    {
        this->ForwardStyle(KOM_PROP_LINE_COLOR, [v](KOMObject* o) { o->SetLineColor(v); });
    }
    void SetLineStyle(uint32_t v) override
    {
        this->ForwardStyle(KOM_PROP_LINE_STYLE, [v](KOMObject* o) { o->SetLineStyle(v); });
    }
    void SetLineCaps(uint32_t v) override
    {
        this->ForwardStyle(KOM_PROP_LINE_CAPS, [v](KOMObject* o) { o->SetLineCaps(v); });
    }
    void SetFillColor(uint32_t v) override
    {
        this->ForwardStyle(KOM_PROP_FILL_COLOR, [v](KOMObject* o) { o->SetFillColor(v); });
    }
    void SetTransparency(uint8_t v) override
    {
        this->ForwardStyle(KOM_PROP_TRANSPARENCY, [v](KOMObject* o) { o->SetTransparency(v); });
    }
};
