// KOMDocumentManagerImpl: the editor's object for one open notebook. It owns the document, knows
// the views that show it and the host's callbacks, runs loads and saves on its event manager's
// worker while the host's top-level window is disabled, asks before changes are lost, computes
// and runs the editor commands and routes the events of the document, the host window and the
// editor's services to the views and the host.
//
// Threads: everything runs on the host window's thread except RunLoad and RunSave (the event
// manager's worker), which reach the window thread only through OnWindowThread, and the
// object-model events a load or save casts on the worker. Controls are called on the worker for
// the begin, end and progress notices of a load or save.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KOMEditorCounted.h"
#include "kcs/KCSLocalStorage.h"
#include "kcs/KCSPen.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMObjectPen.h"
#include "kom/KOMView.h"
#include "kos/KOSEvent.h"
#include "kws/KWSWindow.h"

class KSAScreenCaptureWindow;
class KSAImportProgressWindow;

// A file handed to the worker to load.
struct KOM_LOAD_REQUEST;
// What the worker writes, with what and where.
struct KOM_SAVE_REQUEST;

// Open actions offered to and chosen by the host (KOMControl::QueryHost).
inline constexpr uint32_t KOM_OPEN_REPLACE = 0x1;
inline constexpr uint32_t KOM_OPEN_INSERT = 0x2;

// Command ids beyond the named ones.
inline constexpr uint32_t KOM_COMMAND_EDIT_ACTIVITY = 0x2003;
inline constexpr uint32_t KOM_COMMAND_REFRESH_ACTIVITY = 0x2004;
inline constexpr uint32_t KOM_COMMAND_INSERT_CONTENT = 0xF000;
inline constexpr uint32_t KOM_COMMAND_INSERT_FIRST_OBJECT = 0xF001;
inline constexpr uint32_t KOM_COMMAND_SET_BACKGROUND = 0xF002;
inline constexpr uint32_t KOM_COMMAND_INSERT_OBJECT = 0xF003;
inline constexpr uint32_t KOM_COMMAND_RECENT_FILE = 0x80000000;
inline constexpr uint32_t KOM_COMMAND_CONNECT_DEVICE = 0x80001000;

// Group of KOM_EVENT_TYPE_DOCUMENT cast by the eraser's flush timer (code 0).
inline constexpr uint32_t KOM_DOCUMENT_GROUP_ERASER = 2;

// Answers of AskSave.
enum : uint32_t {
    KOM_ASK_SAVE_CANCEL = 1,
    KOM_ASK_SAVE_SAVING = 2,
    KOM_ASK_SAVE_GO_ON = 3,
};

class KOMDocumentManagerImpl final : public KOMEditorCounted<KOMDocumentManager>, public KOSEventListenerCallback {
public:
    // Count 1; a blank document attached. Null when the host window is missing or the listener
    // or the event manager cannot be made.
    static KOMDocumentManagerImpl* Create(const char16_t* name, KWSWindow* hostWindow, uint32_t flags);

    bool QueryInterface(const GUID* id, void** out) override;

    // KOMDocumentManager
    bool GetName(KOSString** out) override;
    uint32_t GetFlags() override { return m_flags; }
    void Start(const char16_t* path, uint32_t startFlags, const KOM_DEVICE_KEY* device) override;
    void Open(const char16_t* path, uint32_t mode) override { OpenDocument(path, mode, false); }
    bool Load(const char16_t* path) override;
    bool Save(const char16_t* path) override;
    bool GetFilePath(KOSString** out) override;
    bool GetFileFolder(KOSString** out) override;
    bool GetFileTitle(KOSString** out) override;
    bool GetDocument(KOMDocumentObject** out) override;
    bool IsModified() override { return m_modified; }
    bool GetPageTemplate(KOMPageObject** out) override;
    bool GetSnapToGrid() override { return m_snapToGrid; }
    bool GetSnapToAngle() override { return m_snapToAngle; }
    bool GetDisplayGrid() override { return m_displayGrid; }
    uint32_t GetGridSpacing() override { return m_gridSpacing; }
    bool GetViewGraphics(KOMView* view, KGSGraphics** out) override;
    bool HasViewGraphics(KOMView* view) override;
    void RemoveViewGraphics(KOMView* view) override;
    bool TakeViewGraphicsDirty(KOMView* view) override;
    bool GetHostWindow(KWSWindow** out) override;
    void AddView(KOMView* view) override;
    void RemoveView(KOMView* view) override;
    void SetActiveView(KOMView* view) override;
    bool GetActiveView(KOMView** out) override;
    void AddControl(KOMControl* control) override;
    void RemoveControl(KOMControl* control) override;
    void AddDeclinedCommand(uint32_t command) override { m_declinedCommands.push_back(command); }
    uint32_t GetDeclinedCommandCount() override { return static_cast<uint32_t>(m_declinedCommands.size()); }
    uint32_t GetDeclinedCommand(uint32_t index) override
    {
        return index < m_declinedCommands.size() ? m_declinedCommands[index] : 0;
    }
    void UpdateCommandStates(const uint32_t* commands, uint32_t count) override;
    bool ExecuteCommand(uint32_t command, const char16_t* parameter) override;
    bool GetCommandState(KOM_COMMAND_STATE* state) override;
    uint32_t DoDragDrop(KWSWindow* window, KWSClipboard* data, uint32_t allowedEffects) override;
    bool GetDragWindow(KWSWindow** out) override;
    void ConnectDevice(KCSDevice* device) override;
    bool GetConnectedDevice(KCSDevice** out) override;
    bool GetDevicePen(KOMObjectPen** out) override;

    // KOSEventListenerCallback
    void OnEvent(KOSEvent* event) override;

    // The listener the manager hands to serializers and sources (borrowed).
    KOSEventListener* Listener() const { return m_listener.Get(); }
    KDKEventManager* EventManager() const { return m_eventManager.Get(); }
    bool IsBusy() const { return m_busyCount != 0; }
    bool IsClosePending() const { return m_closePending; }

    // Opening and loading.
    void OpenDocument(const char16_t* path, uint32_t mode, bool importing);
    // A recovery copy that did not load: asks whether to keep it, as a notebook file beside it
    // (no longer a copy that is offered), or to delete it.
    void SetAsideFailedCopy(KOSFileSystem* files, const std::u16string& path);
    void RunLoad(const std::u16string& path, bool insert);
    void AttachLoadedDocument(KOMDocumentObject* document, const std::u16string& path, bool insert);
    bool ShowLoadFailure(uint32_t code, std::u16string& password);
    bool InsertFile();
    // Lets the notebook a load replaced go on a thread of its own, below normal priority, so
    // that freeing a large notebook neither delays the load's end nor takes the window thread's
    // time; one such release at a time. Takes the caller's reference over and empties
    // `document`: a reference left with the caller could be the last one and free it there.
    void ReleaseInBackground(KDKPtr<KOMDocumentObject>& document);
    // Waits until the notebook handed to ReleaseInBackground is freed. The next load waits so
    // that it never reads while a notebook is being freed, and so does the manager's end.
    void WaitForReleases();
    // True while a replaced notebook is being freed.
    bool IsReleasing() const { return m_releasing; }

    // Saving.
    bool SaveDocumentAs(bool askForPath, bool onWindowThread);
    uint32_t AskSave(bool closing);
    void RunSave(const KOM_SAVE_REQUEST& request);
    void SetSavedFilePath(const std::u16string& path);
    void ShowSaveFailure(const std::u16string& path, uint32_t code);
    // After a save that wrote its notebook: says what the serializer had to change to write it
    // (texts cut to what they show), nothing when it wrote everything.
    void ShowSaveChanges(const std::u16string& path, uint32_t textsCut);
    bool IsReadOnlyFile(const char16_t* path);

    // Commands.
    bool CanGoBack();
    bool CanGoForward();
    bool CanPaste();

    // Clips: the unconverted media clips below `container` go into `pending` (once each, in the
    // order found); true when any was found there.
    static bool ScanForClips(KOMObject* container, std::vector<KDKPtr<KOMObject>>& pending);
    // The page properties the background dialog's report copies (CopyPageProperties flags).
    static uint32_t BackgroundCopyMask(bool colour, bool picture, bool mode);
    // The clips waiting for the next conversion run.
    size_t PendingClipCount() const
    {
        std::lock_guard hold(m_clipLock);
        return m_pendingClips.size();
    }

private:
    KOMDocumentManagerImpl(const char16_t* name, KWSWindow* hostWindow, uint32_t flags);
    ~KOMDocumentManagerImpl() override;
    bool Construct();

    // Runs `call` on the window thread and waits for it: at once on the window thread itself,
    // else through the event manager's posted calls.
    void OnWindowThread(const std::function<void()>& call);

    void SetDocument(KOMDocumentObject* document, const char16_t* path);
    void SetModified(bool modified);
    void UpdateAllCommandStates();
    void BeginBusy() { ++m_busyCount; }
    void EndBusy() { --m_busyCount; }
    void CloseIfPending();
    void FinishOperation(bool saveEnded, std::u16string* nextPath);
    static bool IsNativeDocumentPath(const std::u16string& path);
    void ApplyPageSize(float width, float height);
    bool ViewAllowsImport();
    bool HostEnabled();
    // The module's serializer registry (the root's when the module holds none); empty without one.
    static KDKPtr<KOMSerializerManager> SerializerRegistry();
    // A serializer's extension or description; empty when it has none.
    static std::u16string SerializerText(KOMSerializer* serializer, bool (KOMSerializer::*get)(KOSString**));

    // Commands.
    bool RunOwnHandler(uint32_t command, const char16_t* parameter);
    bool Undo();
    bool Redo();
    bool NewPage();
    bool CopyPage();
    bool GoToPage(bool test, int32_t index);
    bool ToggleFullScreen();
    bool StartScreenCapture();
    bool InsertFileContent(uint32_t command, const char16_t* path);
    bool ScopeRule(uint32_t scope, uint32_t action);
    void FillListState(KOM_COMMAND_STATE* state);
    void SendCommandStates(KOM_COMMAND_STATE* states, uint32_t count);
    void RefreshPageCommands();
    int32_t CurrentPageIndex();
    uint32_t PageCount();
    bool DownloadInk();
    bool ConnectListedDevice(uint32_t index);
    void FillDeviceState(KOM_COMMAND_STATE* state);
    bool CanDownloadInk();

    // Devices attached to the document (KOMDocumentDevices.cpp).
    bool RefreshDevices();
    void DetachCurrentDevice();
    void OnDeviceEvent(KOSEvent* event);
    void OnDeviceNotice(const KOS_EVENT_DATA* data);
    void OnDeviceConnectionChanged();
    void OnInteractiveEvent(KOSEvent* event);
    void ListenToStorage(bool listen);
    void RefreshDownloadState();
    // Plays the module sound `name` when audio feedback is on and the system is not shutting down.
    void PlayModuleSound(const char16_t* name);

    // Ink, erasing and buttons of the attached device (KOMDocumentInk.cpp).
    void OnPenEvent(const KOS_EVENT_DATA* data);
    void OnDeviceButton(uint32_t command);
    void StylusDown(KOS_POINTF point, KCSPen* stylus);
    void StylusMove(KOS_POINTF point);
    void StylusUp(KOS_POINTF point);
    void EraserDown(KOS_POINTF point, KCSPen* eraser);
    void EraserMove(KOS_POINTF point);
    void EraserUp(KOS_POINTF point);
    void EndDeviceStroke();
    void FlushEraserPath();
    void OnDeviceStorageEvent(KOSEvent* event);
    void SetDownloading(bool on, bool newPageFirst);
    void NewPageFromDevice(bool sound);
    void CopyPageFromDevice(bool sound);
    void PrintPageFromDevice(bool sound);
    void CycleHostWindowState();
    bool CurrentLayer(KDKPtr<KOMLayerObject>& layer);
    std::u16string PrintTitle();

    // Clips (KOMDocumentClips.cpp).
    void OnObjectsAdded(KOMObject* container);
    void StartConversion();
    // Converts the unconverted clips of a loaded notebook (and any still waiting) at once, on the
    // calling thread; true when there were any.
    bool ConvertLoadedClips(KOMObject* document);
    static bool ConversionRun(void* data);
    void OnMultimediaEvent(KOSEvent* event);

    // Activity pages (KOMDocumentActivities.cpp).
    bool NewActivityPage();
    bool EditActivity(uint32_t mode);

    // Page dialogs and printing (KOMDocumentPrinting.cpp).
    bool ShowPageSettingsDialog();
    bool ShowGridDialog();
    bool ShowPageTransitionDialog();
    bool ShowBackgroundDialog();
    bool PrintDocument();
    // The active view's selection (null when it gives none); whether it holds only pages (at
    // least one) and whether it is empty.
    KDKPtr<KOMObject> ActiveSelection(bool& isPageSelection, bool& isEmpty);

    // Events.
    bool IsEventHeld(uint32_t type, uint32_t group);
    void OnObjectModelEvent(KOSEvent* event);
    void OnWindowEvent(KOSEvent* event);
    void OnDocumentEvent(KOSEvent* event);
    void OnToolEvent(KOSEvent* event);
    void OnCloseRequest(bool* veto);
    void InvalidateViewGraphics();
    void ClearViewGraphics();
    void RedrawViews();
    void UpdateViewCursors();
    void NotifyPageChanged();
    bool IsHostWindow(KWSWindow* window);

    // Views and controls as they stand now; calls made from the copy survive a change of the
    // lists by the callee.
    std::vector<KDKPtr<KOMView>> Views() const { return m_views; }
    std::vector<KDKPtr<KOMControl>> Controls() const { return m_controls; }

    struct CachedGraphics {
        bool dirty = true;
        KDKPtr<KGSGraphics> graphics;
    };

    std::u16string m_name;
    uint32_t m_flags;
    KDKPtr<KWSWindow> m_hostWindow;
    std::u16string m_filePath;
    KDKPtr<KOMDocumentObject> m_document;
    KDKPtr<KOMPageObject> m_pageTemplate;
    bool m_modified = false;
    bool m_snapToGrid = true;
    bool m_snapToAngle = true;
    bool m_displayGrid = false;
    uint32_t m_gridSpacing = 5;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KDKEventManager> m_eventManager;
    std::vector<KDKPtr<KOMView>> m_views;
    KDKPtr<KOMView> m_activeView;
    std::vector<KDKPtr<KOMControl>> m_controls;
    bool m_closePending = false;
    std::u16string m_pendingOpenPath;
    int32_t m_busyCount = 0;
    KDKPtr<KSAScreenCaptureWindow> m_screenCaptureWindow;
    std::map<KOMView*, CachedGraphics> m_viewGraphics;
    bool m_hostFullScreen = false;
    KDKPtr<KCSDevice> m_connectedDevice;
    bool m_connectOnStart = false;
    KOM_DEVICE_KEY m_requestedDevice{-1, -1, -1};
    std::vector<std::u16string> m_recentFiles;
    std::vector<KDKPtr<KCSDevice>> m_devices;
    bool m_openAsUntitled = false;
    KWSWindow* m_dragWindow = nullptr; // not referenced: set only while its drag runs
    uint16_t m_conversionCommandId = 0xFFFF;
    std::vector<uint32_t> m_declinedCommands;
    std::thread::id m_windowThread;
    // While the window thread itself saves (a save asked for while closing): the save's progress,
    // reported by the serializer's own threads, is not handed to the controls, which may wait for
    // the window thread, and that thread waits for the serializer.
    std::atomic<bool> m_savingOnWindowThread{false};
    // The texts the running save cut to what they show, as its serializer reported them.
    std::atomic<uint32_t> m_saveTextsCut{0};
    std::thread m_releaser;
    std::atomic<bool> m_releasing{false};
    // Set to stop the load running on the worker (a close asked for meanwhile): a load that can be
    // stopped (an import through the printer) then ends soon, failing without a message.
    std::atomic<bool> m_loadStop{false};
    // The import's window while it shows (window thread), and the pages its import has made,
    // which the load's progress events report on the converter's thread.
    KSAImportProgressWindow* m_importWindow = nullptr;
    std::atomic<bool> m_importShowing{false};
    std::atomic<uint32_t> m_importPages{0};

    // The attached device.
    KDKPtr<KCSLocalStorage> m_deviceStorage;
    KDKPtr<KOMObjectPen> m_devicePen;
    KDKPtr<KOSTimerEventSource> m_eraserTimer;
    KDKPtr<KOSEventSource> m_deviceSource;      // of the attached device
    KDKPtr<KOSEventSource> m_storageSource;     // of its local storage, while listened to
    KDKPtr<KOSEventSource> m_deviceListSource;  // the device module's device manager
    KDKPtr<KOSEventSource> m_interactiveSource; // the interactive manager
    bool m_deviceOnline = false;
    uint8_t m_strokeState = 0; // 0 idle, 1 stylus, 2 eraser
    KOS_POINTF m_lastDevicePoint{};
    float m_eraserWidth = 0;
    std::vector<KOS_POINTF> m_eraserPath;
    bool m_downloading = false;

    // Clips waiting for conversion, held so that an undo or a new document cannot free them
    // under the run; the number finished in the running run.
    std::vector<KDKPtr<KOMObject>> m_pendingClips;
    mutable std::mutex m_clipLock; // m_pendingClips: the window thread adds, the run takes
    std::atomic<uint32_t> m_convertingIndex{0};
    std::atomic<uint32_t> m_convertingCount{0};
};
