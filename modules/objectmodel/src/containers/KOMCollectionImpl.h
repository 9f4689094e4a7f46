// KOMCollectionImpl: objects handled as one item (several ink strokes in a selection) that stay
// where they are: the collection holds them without becoming their parent. It has no document
// of its own; its changes are made on the members, in one undo step of the first member's
// document.
#pragma once

#include "KOMMemberStyles.h"

class KOMCollectionImpl final : public KOMMergedStyleImpl<KOMGroupObject> {
public:
    // The members of the list (may be null), the rectangle around them, rotation 0.
    static KOMCollectionImpl* Create(KOSList* members);
    // Sets the rectangle and rotation as given, moving nothing.
    void SetFrame(float x1, float y1, float x2, float y2, float rotation);

    // New collection of clones of the members.
    bool Clone(KOSObject** out) override;
    void SetRect(float x1, float y1, float x2, float y2, float rotation) override;
    void MoveHandle(uint32_t handle, float dx, float dy, uint32_t snapFlags, float gridStep) override;
    void Rotate(float angle, uint32_t snapFlags, float snapStep) override;
    void Move(float dx, float dy, uint32_t snapFlags, float gridStep) override;
    void SetAnimating(bool animating) override;
    void Draw(KGSGraphics*, uint32_t) override {}
    void BeginChanges() override;
    void EndChanges() override;

private:
    KOMCollectionImpl();
    // Maps every member from the collection's current rectangle onto `target`.
    void MapMembers(const KOMCoreState& target);
};
