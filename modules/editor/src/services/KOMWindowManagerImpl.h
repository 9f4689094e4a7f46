// KOMWindowManagerImpl: the windows this process registered as document or side windows. The
// module's Start asks it to publish its message object and Stop to let it go; arranging the
// windows of the desktop around each other is not done here yet.
#pragma once

#include <mutex>
#include <vector>

#include "KOMEditorCounted.h"
#include "kom/KOMWindowManager.h"

class KOMWindowManagerImpl final : public KOMEditorCounted<KOMWindowManager> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KOMWindowManager, IID_KOSInterface);
    }
    void AddDocumentWindow(KWSWindow* window) override { Add(m_documents, window); }
    void RemoveDocumentWindow(KWSWindow* window) override { Remove(m_documents, window); }
    void AddSideWindow(KWSWindow* window) override { Add(m_sides, window); }
    void RemoveSideWindow(KWSWindow* window) override { Remove(m_sides, window); }

    // Kind 0 host, 1 client; whether it hosts, while published.
    void Publish(uint32_t kind);
    void Unpublish();
    bool IsPublished();

private:
    void Add(std::vector<KWSWindow*>& list, KWSWindow* window);
    void Remove(std::vector<KWSWindow*>& list, KWSWindow* window);

    std::mutex m_lock;
    // Not counted: a program removes its windows before they go.
    std::vector<KWSWindow*> m_documents;
    std::vector<KWSWindow*> m_sides;
    bool m_published = false;
};
