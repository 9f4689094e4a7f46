// KOMDocumentImpl: a document: its pages with the current one, the re-entrant lock every object
// of the document takes, the listeners that receive its change events, and the undo history.
//
// Notifications reaching the document are cast synchronously under the lock: those announcing a
// change (phase 1) as KOM_EVENT_TYPE_ANNOUNCE events, those reporting it (phase 0) as
// KOM_EVENT_TYPE_OBJECT_MODEL events. Announcements also record what undo needs.
#pragma once

#include <memory>

#include "KOMContainerImpl.h"

class KOMUndoHistory;

class KOMDocumentImpl final : public KOMContainerImpl<KOMDocumentObject> {
public:
    // The pages of the list (may be null) in order, the first current. Null without a lock.
    static KOMDocumentImpl* Create(KOSList* pages);

    // A new document with clones of the pages, the same current page, copies of the metadata and
    // animation sets; no listeners, no history. Made under this document's lock.
    bool Clone(KOSObject** out) override;
    const GUID* GetTypeId() override { return &IID_KOMDocumentObject; }
    KOSThreadSync* GetLock() override { return m_lock.Get(); }
    void SendNotification(KOS_EVENT_DATA* record, uint32_t phase) override;
    // A document's rectangle, bounds and hit test are its current page's.
    void GetRect(KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation) override;
    KOSRECT* GetBoundingRect(KOSRECT* out) override;
    uint32_t HitTest(float, float, uint32_t, KOSTransform*) override { return 0; }
    void Draw(KGSGraphics* graphics, uint32_t drawFlags) override;

    bool GetCurrentPage(KOMPageObject** out) override;
    int32_t GetCurrentPageIndex() override;
    uint32_t GetCurrentPageId() override;
    void SetCurrentPage(KOMPageObject* page) override;
    void SetCurrentPageAt(uint32_t index) override;
    void AddPage(KOMPageObject* page) override;
    void InsertPage(uint32_t index, KOMPageObject* page) override;
    void InsertPages(uint32_t index, KOSList* pages, uint32_t flag) override;
    void RemovePageAt(uint32_t index) override;
    void RemovePages(KOSList* pages, uint32_t flag) override;
    void AddListener(KOSEventListener* listener) override;
    void RemoveListener(KOSEventListener* listener) override;
    void BeginUndoGroup() override;
    void EndUndoGroup(uint32_t discard) override;
    void Undo() override;
    void Redo() override;
    bool CanUndo() override;
    bool CanRedo() override;
    void ClearUndo() override;
    void ClearRedo() override;

protected:
    bool QueryOwnInterface(const GUID& id, void** out) override;

private:
    KOMDocumentImpl(KOSMap* metadata, KOSArray* sets, KOSThreadSync* lock);
    ~KOMDocumentImpl() override;
    void OnChildInserted(uint32_t index, KOMObjectCoreImpl* child) override;
    void OnChildRemoving(uint32_t index, KOMObjectCoreImpl* child) override;
    void OnChildRemoved(uint32_t index, KOMObjectCoreImpl* child) override;
    void Cast(KOS_EVENT_DATA* record, uint32_t phase);
    void NotifyCurrentPage(int32_t index, uint32_t phase);

    KDKPtr<KOSThreadSync> m_lock;
    std::vector<KDKPtr<KOSEventListener>> m_listeners;
    int32_t m_currentPage = -1;
    bool m_currentPending = false;
    std::unique_ptr<KOMUndoHistory> m_history;
    friend class KOMUndoHistory;
};
