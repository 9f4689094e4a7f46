// KOMMessageManagerImpl: the message manager of one process (see kom/KOMMessageManager.h). The
// values of the message object are laid out in KOMMessageRecords.h.
//
// Locks: the message object's recursive lock guards the shared state; values marked changed
// under it travel when the outermost Unlock runs. Below it an own recursive mutex covers the
// same state for the callbacks that run before the object exists (a client receives the host's
// values while it is being created). Always in that order.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KOMEditorCounted.h"
#include "KOMMessageRecords.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMMessageManager.h"

class KOMSettingsManagerImpl;

// Whether the application manager knows an instance run by the process; true when there is no
// application manager to ask.
bool KOMIsApplicationRunning(uint32_t processId);

class KOMMessageManagerImpl final : public KOMEditorCounted<KOMMessageManager>,
                                    public KOSMessageObjectCallback,
                                    public KOSEventListenerCallback {
public:
    // Kind 0: the host (system process), 1: a client. Loads the recent files, the notebook and
    // grid settings from the registry (the host writes the settings back), makes its event
    // source and the message object "KOMDocumentManager" through `factory` (the core's when
    // null); the host listens to the application manager. Null when the source or the object
    // cannot be made.
    static KOMMessageManagerImpl* Create(uint32_t kind, KOSMessageFactory* factory = nullptr);

    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }

    void AddRecentFile(const char16_t* path) override;
    void RemoveRecentFile(const char16_t* path) override;
    void GetRecentFiles(KOSList* list) override;
    void BringDocumentToFront(KOMDocumentManager* manager) override;
    void RemoveDocument(KOMDocumentManager* manager) override;
    bool IsFrontDocument(KOMDocumentManager* manager) override;
    bool IsCommandTarget(KOMDocumentManager* manager, uint32_t command) override;
    void AttachDevice(KOMDocumentManager* manager, const KOM_DEVICE_ID& device) override;
    void DetachDevice(KOMDocumentManager* manager, const KOM_DEVICE_ID& device) override;
    bool IsDeviceAttached(KOMDocumentManager* manager, const KOM_DEVICE_ID& device) override;
    void SendCommand(uint32_t command, const char16_t* parameter) override;
    void OnCurrentToolChanged() override;
    void OnToolPropertiesChanged() override;
    void OnSelectionPropertiesSet() override;
    void NotifySelectionPropertyChange(uint32_t mask) override;
    void OnNotebookSettingsChanged() override;
    void OnGridSettingsChanged() override;
    bool GetEventSource(KOSEventSource** out) override;
    KOSMessageObject* GetMessageObject() override { return m_object.load(); }

    // KOSMessageObjectCallback. Every received value and notification is checked against its
    // layout first; what does not fit is refused (false) and changes nothing.
    bool SetValue(uint32_t id, const void* data, uint32_t size) override;
    bool GetValue(uint32_t id, KOSData** out) override;
    void OnDisconnected() override {}
    void OnConnected() override {}
    bool CreateNotificationData(KOSEvent* event, KOSData** out) override;
    bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) override;
    // KOSEventListenerCallback: application events (host only): an ended instance's process
    // loses its devices.
    void OnEvent(KOSEvent* event) override;

    bool IsHost() const { return m_host; }
    // The key of a document manager of this process.
    KOMDocumentKey KeyOf(KOMDocumentManager* manager);
    std::vector<KOMOrderEntry> Order();
    std::vector<KOMOwnerEntry> Owners();
    std::vector<std::u16string> RecentFiles();
    // How often this process marked a value changed (sent it to the other processes).
    uint32_t MarkedCount(uint32_t id) const { return id < KOM_VALUE_COUNT ? m_marked[id].load() : 0; }
    // Whether a process still runs an application instance. Set before the manager is shared;
    // by default the application manager's instances decide.
    std::function<bool(uint32_t processId)> processRunning;

private:
    explicit KOMMessageManagerImpl(bool host);
    ~KOMMessageManagerImpl() override;

    // The message object's lock (when it exists) and the own mutex.
    class Guard {
    public:
        explicit Guard(KOMMessageManagerImpl* manager);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        KOSMessageObject* m_object;
        std::unique_lock<std::recursive_mutex> m_lock;
    };
    // Sets the applying flag for its life.
    class Applying {
    public:
        explicit Applying(KOMMessageManagerImpl* manager) : m_manager(manager) { ++m_manager->m_applying; }
        ~Applying() { --m_manager->m_applying; }

    private:
        KOMMessageManagerImpl* m_manager;
    };

    std::vector<KOMOrderEntry> OrderLocked();
    std::vector<KOMOwnerEntry> OwnersLocked();
    void MarkChanged(uint32_t id);
    void CastChange(uint32_t code);
    void CastOwnersChanged();
    void DropEndedProcesses();
    bool IsRunning(uint32_t processId, std::map<uint32_t, bool>& known);
    void RemoveKey(const KOMDocumentKey& key);

    void LoadRecentFiles();
    void SaveRecentFiles();
    void LoadNotebookSettings();
    void SaveNotebookSettings();
    void LoadGridSettings();
    void SaveGridSettings();

    const bool m_host;
    std::atomic<KOSMessageObject*> m_object{nullptr}; // one reference, released by the destructor
    KDKPtr<KOSEventSource> m_objectSource;
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    std::recursive_mutex m_lock;
    std::atomic<int> m_applying{0};
    std::atomic<uint32_t> m_marked[KOM_VALUE_COUNT] = {};
    uint32_t m_processId = 0;

    std::vector<std::u16string> m_recentFiles; // newest first, at most 4
    std::map<KOM_DEVICE_ID, KOMDocumentKey> m_owners;
    std::vector<KOMDocumentKey> m_order; // front first, at most 32
    std::map<KOMDocumentKey, std::vector<uint32_t>> m_declined;
    std::map<KOMDocumentManager*, uint32_t> m_documentIds;
    uint32_t m_nextDocumentId = 1;
};
