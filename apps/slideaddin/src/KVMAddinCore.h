// The add-in's in-process core: the suite's core library loaded inside the presentation program,
// started as a bus client, with the stand-by command and file-type services registered in its
// root (no system program supplies them there), and the host-thread window through which the
// core's main-thread requests reach the add-in's GUI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "kce/KCECommandManager.h"
#include "kce/KCEFileTypeManager.h"
#include "kos/KOSCore.h"
#include "kpl/window.h"

// The stand-by command and file-type services: every operation succeeds and does nothing, the
// lists are refused. Its reference count is inert: it lives as long as its owner keeps it.
class KOSRequired final {
public:
    KOSRequired() : m_commands(this), m_fileTypes(this) {}
    KCECommandManager* Commands() { return &m_commands; }
    KCEFileTypeManager* FileTypes() { return &m_fileTypes; }

private:
    // The command face answers its own id and the base id; the file-type face its own id.
    bool Query(const GUID* id, void** out);

    class CommandFace final : public KCECommandManager {
    public:
        explicit CommandFace(KOSRequired* owner) : m_owner(owner) {}
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        bool QueryInterface(const GUID* id, void** out) override { return m_owner->Query(id, out); }
        bool RegisterCommand(const char16_t*, KCECommandCallback*) override { return true; }
        bool UnregisterCommand(const char16_t*) override { return true; }
        bool GetCommands(KOSList** out) override { return *out = nullptr, false; }
        bool ExecuteCommandFile(const char16_t*) override { return true; }
        bool ExecuteCommand(const char16_t*, KOSXMLElement*) override { return true; }

    private:
        KOSRequired* m_owner;
    };
    class FileTypeFace final : public KCEFileTypeManager {
    public:
        explicit FileTypeFace(KOSRequired* owner) : m_owner(owner) {}
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        bool QueryInterface(const GUID* id, void** out) override { return m_owner->Query(id, out); }
        bool RegisterFileType(const char16_t*, KCEFileTypeCallback*, int32_t) override { return true; }
        bool UnregisterFileType(const char16_t*) override { return true; }
        bool GetFileTypes(KOSList** out) override { return *out = nullptr, false; }
        bool OpenFile(const char16_t*) override { return true; }

    private:
        KOSRequired* m_owner;
    };

    CommandFace m_commands;
    FileTypeFace m_fileTypes;
};

// The host-thread window (class "VotePowerPointWindowClass"): calls handed to Run go into the
// add-in's own queue, and message 1025 only tells the window to run what is queued. The message
// carries nothing: whoever else posts it makes the window look at its queue, no more.
class KVMHostThreadQueue {
public:
    using Function = bool (*)(void*);
    static constexpr kpl::UINT kRunMessage = kpl::WM_USER + 1;
    static constexpr kpl::UINT kPostMessage = kpl::WM_USER + 2;

    KVMHostThreadQueue() = default;
    ~KVMHostThreadQueue() { Destroy(); }
    KVMHostThreadQueue(const KVMHostThreadQueue&) = delete;
    KVMHostThreadQueue& operator=(const KVMHostThreadQueue&) = delete;

    // Makes the window on the calling thread, which then serves every call; false when it cannot.
    bool Create();
    // On the thread that made it.
    void Destroy();
    kpl::HWND Window() const { return m_window; }
    // Runs function(argument) on the window's thread before returning (a call from that thread
    // runs at once); false when there is no window.
    bool Run(Function function, void* argument);
    // Queues `work` for the window's thread and returns at once, from any thread; false when there
    // is no window.
    bool Post(std::function<void()> work);

private:
    struct Call {
        Function function;
        void* argument;
    };
    static kpl::LRESULT WindowProc(kpl::HWND window, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);
    void RunQueued();

    kpl::HWND m_window = nullptr;
    std::mutex m_lock;
    std::deque<Call> m_calls;
    std::deque<std::function<void()>> m_posted;
};

// The process's in-process core.
class KVMAddinCore {
public:
    KVMAddinCore() = default;
    ~KVMAddinCore() { Stop(); }
    KVMAddinCore(const KVMAddinCore&) = delete;
    KVMAddinCore& operator=(const KVMAddinCore&) = delete;

    // Loads "libkavracore.so" of `installFolder`, starts it as a bus client with the window,
    // graphics and vote view services on the calling thread, and connects the SDK with the package
    // "slideaddin.krf". Main-thread requests go to `queue`. False when the library, its
    // "CreateCore" or the SDK connection is missing; what was made stays until Stop.
    bool Start(const std::string& installFolder, KVMHostThreadQueue* queue);
    // Gives back what Start made; nothing when it made nothing.
    void Stop();

    bool IsStarted() const { return m_started; }
    // The root registry while the core runs (borrowed).
    KOSRoot* Root() const { return m_root; }
    uint32_t WindowEventType() const { return m_windowEventType; }

private:
    static bool Callback(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message);
    void OnNotification(uint32_t code);

    void* m_library = nullptr;
    KOSCore* m_core = nullptr;
    KOSRoot* m_root = nullptr;
    KOSRequired* m_required = nullptr;
    KVMHostThreadQueue* m_queue = nullptr;
    bool m_sdkConnected = false;
    bool m_windowsConnected = false;
    bool m_started = false;
    uint32_t m_windowEventType = 0;
};
