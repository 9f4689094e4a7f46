// KOMSelectionImpl: the objects selected in a view, with their handles. It holds the objects
// without becoming their parent; its lock and events are its document's (none without one).
// Its events (group 6) are reported after the change only and never become undo steps; the
// changes it makes on the objects do, one step per operation unless the objects are tracking.
#pragma once

#include <map>

#include "KOMMemberStyles.h"

class KOMSelectionImpl final : public KOMMergedStyleImpl<KOMSelectionObject> {
public:
    static KOMSelectionImpl* Create(float handleSize, uint32_t colorA, uint32_t colorB, uint32_t colorC,
                                    uint32_t colorD, KOMDocumentObject* document);

    // The same document, objects, modes and colours.
    bool Clone(KOSObject** out) override;
    const GUID* GetTypeId() override { return &IID_KOMSelectionObject; }
    KOSThreadSync* GetLock() override;
    void SendNotification(KOS_EVENT_DATA* record, uint32_t phase) override;
    bool GetParent(KOMObject** out) override;
    void GetRect(KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation) override;
    uint32_t HitTest(float x, float y, uint32_t hitMode, KOSTransform* transform) override;
    void Move(float dx, float dy, uint32_t snapFlags, float gridStep) override;
    void SetAnimating(bool animating) override;
    void Draw(KGSGraphics* graphics, uint32_t drawFlags) override;

    void SelectObject(KOMObject* object) override;
    void SelectObjects(KOSList* objects, uint32_t notify) override;
    void DeselectObjectAt(uint32_t index) override;
    void DeselectObject(KOMObject* object) override;
    void DeselectAll() override;
    KOSRECT* GetUpdateRect(KOSRECT* out, KOSTransform* view) override;
    bool HitTestHandles(float x, float y, uint32_t flags, KOSTransform* view, KOMObject** out) override;
    void SetHandleMode(uint32_t mode) override;
    uint32_t GetHandleMode() override;
    uint32_t GetObjectHandleMode(KOMObject* object) override;
    void SetObjectHandleMode(KOMObject* object, uint32_t mode) override;
    void MoveSelection(KOMObject* anchor, float dx, float dy, uint32_t flags, float grid) override;
    void MoveSelectionHandle(KOMObject* object, uint32_t handle, float dx, float dy, uint32_t flags,
                             float grid) override;
    void RotateSelection(KOMObject* object, float delta, uint32_t flags, float step) override;

protected:
    bool QueryOwnInterface(const GUID& id, void** out) override;

private:
    KOMSelectionImpl(float handleSize, uint32_t colorA, uint32_t colorB, uint32_t colorC, uint32_t colorD,
                     KOMDocumentObject* document);
    void NotifySelection(uint32_t code, KOMObject* object);
    // The handle under (x, y) of the selected object at `index`: 0-7, 0xFF the rotation handle, or
    // -1. `view` turns page units into window pixels (null: one to one).
    int32_t HandleAt(size_t index, float x, float y, KOSTransform* view);
    float PageUnits(float pixels, KOSTransform* view);
    // The rotation handle (first) and, with the angle-mark bits, the eight marks: their count.
    uint32_t RotationMarks(const KOS_POINTF* handles, float size, uint32_t mode, KOS_POINTF* out);
    bool Tracking();

    KDKPtr<KOMDocumentObject> m_document;
    KOMObjectCoreImpl* m_documentCore = nullptr;
    float m_handleSize;
    uint32_t m_colors[4];
    uint32_t m_handleMode = KOM_HANDLE_DEFAULT;
    std::map<uint32_t, uint32_t> m_objectModes; // by object id; 0: the selection's mode
    bool m_tracking = false;
};
