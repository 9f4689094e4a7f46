// One node of a layout tree: the constraints of one added window and the place the layout pass
// computes for it. A layout core owns one root object (the layout window itself) and one object
// for each added window; a nested layout window's root doubles as its object in the outer layout.
//
// Ownership: a container's `children` hold a reference to each child; every other link is a plain
// pointer that the layout core clears before the object it points to goes away.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kws/KWSLayoutWindow.h"

KOS_DEFINE_ID(IID_KWSLayoutObject, "{5E0D0A51-7C1B-4F57-9E8A-3B1D6C2F9A40}");

class KWSLayoutObject final : public KOSInterface {
public:
    KWSLayoutObject() = default;
    KWSLayoutObject(const KWSLayoutObject&) = delete;
    KWSLayoutObject& operator=(const KWSLayoutObject&) = delete;

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override
    {
        const uint32_t count = --m_refCount;
        if (count == 0) delete this;
        return count;
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KOSInterface || *id == IID_KWSLayoutObject) {
            AddRef();
            *out = this;
            return true;
        }
        *out = nullptr;
        return false;
    }

    // Clears every link and list, so the object points at nothing of a tree it leaves.
    void Unlink()
    {
        container = positionObject = horizontalObject = verticalObject = nullptr;
        left = above = right = below = nullptr;
        sameWidth.clear();
        sameHeight.clear();
    }

    KWSWindow* window = nullptr; // not counted
    std::vector<KDKPtr<KWSLayoutObject>> children;
    KWSLayoutObject* container = nullptr;
    KWSLayoutObject* positionObject = nullptr;
    uint32_t position = KWS_POSITION_INSIDE;
    KWSLayoutObject* horizontalObject = nullptr;
    uint32_t horizontalAlign = KWS_ALIGN_CENTER;
    KWSLayoutObject* verticalObject = nullptr;
    uint32_t verticalAlign = KWS_ALIGN_CENTER;
    std::vector<KWSLayoutObject*> sameWidth;
    std::vector<KWSLayoutObject*> sameHeight;
    KWSLayoutObject* left = nullptr;
    KWSLayoutObject* above = nullptr;
    KWSLayoutObject* right = nullptr;
    KWSLayoutObject* below = nullptr;
    float x = 0, y = 0;
    float absoluteX = 0, absoluteY = 0;
    float width = 0, height = 0;
    uint32_t widthUnit = 0, heightUnit = 0;
    float widthValue = 0, heightValue = 0;
    uint32_t minWidthUnit = 0, minHeightUnit = 0;
    float minWidthValue = 0, minHeightValue = 0;
    uint32_t maxWidthUnit = 0, maxHeightUnit = 0;
    float maxWidthValue = 0, maxHeightValue = 0;

private:
    ~KWSLayoutObject() override = default;
    std::atomic<uint32_t> m_refCount{1};
};
