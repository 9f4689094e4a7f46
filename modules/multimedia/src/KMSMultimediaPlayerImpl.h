// KMSMultimediaPlayerImpl: the player proxy every module receives. It owns one thread,
// "MediaPlayerThread"; on it the proxy makes the real player for the clip's kind and runs every
// later call of the player interface, so a real player never sees two threads. The caller waits
// for each call; a call that the player thread does not finish within the call time-out answers
// its default and marks the player dead (a wedged player no longer freezes its callers).
//
// The proxy also paces redraw requests of the real player: at most one redraw-requested event
// per frame the host has drawn, and, while one Draw takes more than 20 ms, no faster than a timer
// of twice the drawing time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kdk/KDKPtr.h"
#include "kms/KMSMultimedia.h"
#include "kos/KOSThread.h"

class KMSMultimediaPlayerImpl final : public KMSMultimediaPlayer, public KOSThreadCallback {
public:
    // Adds itself to the module's manager (which keeps a reference until the last outside one
    // goes).
    KMSMultimediaPlayerImpl();

    uint32_t AddRef() override { return ++m_refCount; }
    // At 1 (only the manager's reference left) the proxy closes and leaves the manager.
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    KMS_SIZE GetSize() override;
    bool SetSize(KMS_SIZE size) override;
    bool ModifyFlags(uint32_t set, uint32_t clear) override;
    uint32_t GetFlags() override;
    // 0 opened, 1 a Flash clip without the Flash plug-in, 2 any other failure (also when the
    // player thread has not answered within the open time-out).
    uint32_t Open(KMSMultimediaClip* clip, const char16_t* parameters) override;
    bool Close() override;
    bool Play() override;
    bool Pause() override;
    bool Stop() override;
    int32_t GetState() override;
    bool CanSeek() override;
    uint32_t GetDuration() override;
    bool SetPosition(uint32_t milliseconds) override;
    uint32_t GetPosition() override;
    bool FastForward() override;
    bool Rewind() override;
    bool Reserved1() override;
    bool Reserved2() override;
    bool Reserved3() override;
    void Draw(KGSGraphics* graphics) override;
    void OnMouseMove(uint8_t key, float x, float y) override;
    void OnMouseDown(uint8_t key, float x, float y) override;
    void OnMouseUp(uint8_t key, float x, float y) override;
    void OnMouseClick(uint8_t key, float x, float y) override;
    void OnMouseDoubleClick(uint8_t key, float x, float y) override;
    void OnKeyDown(uint8_t key) override;
    void OnKeyUp(uint8_t key) override;
    void OnChar(char16_t character) override;
    void OnFocusChanged(bool focused) override;
    bool SetProperty(const char16_t* name, const char16_t* value) override;
    bool GetProperty(const char16_t* name, KOSString** value) override;
    bool SendCommand(const char16_t* command) override;
    bool GetEventSource(KOSEventSource** out) override;

    // The player thread's body.
    uint32_t Run() override;

    // Called by the real player on the player thread whenever its picture changed.
    void RequestRedraw();
    // Runs `work` with the real player on the player thread, later; callable from any thread (the
    // real player's decoding and timer threads post their redraw requests and ticks this way).
    // Dropped when the player is not open or closes first.
    void Post(std::function<void(KMSMultimediaPlayer*)> work);

    // Test hooks: the clock the drawing time is measured with (the core's tick count by default),
    // the call and open time-outs, the period of the armed redraw timer (0 = none) and the number
    // of proxies alive in the process.
    static void SetTickSource(std::function<uint32_t()> ticks);
    static void SetTimeouts(std::chrono::milliseconds call, std::chrono::milliseconds open);
    uint32_t GetTimerPeriod();
    static int LiveCount();

private:
    struct Task;
    ~KMSMultimediaPlayerImpl() override;

    // Runs `call` with the real player on the player thread and answers its result; `fallback`
    // when not open, dead, or when the call times out (which marks the player dead).
    template <class R>
    R Marshal(R fallback, std::function<R(KMSMultimediaPlayer*)> call);
    void MarshalVoid(std::function<void(KMSMultimediaPlayer*)> call);
    bool IsOpen();
    bool IsPlayerThread();
    void DrawOnThread(KMSMultimediaPlayer* real, KGSGraphics* graphics);
    void Flush();
    void ArmTimer(uint32_t period);
    void CastRedraw();

    std::atomic<uint32_t> m_refCount{1};
    KDKPtr<KOSEventSource> m_source;
    std::recursive_mutex m_openLock; // serialises Open and Close
    KDKPtr<KOSThread> m_thread;

    // Shared with the player thread, under m_lock.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Task>> m_tasks;
    bool m_open = false;      // the player thread runs its loop
    bool m_quit = false;      // the loop is asked to end
    bool m_openDone = false;  // the thread answered Open
    bool m_dead = false;      // a call timed out: the thread is left alone
    uint32_t m_openResult = KMS_OPEN_FAILED;
    KMSMultimediaClip* m_opening = nullptr; // not held, only during Open
    std::u16string m_parameters;
    std::atomic<uint32_t> m_flags{0};
    uint32_t m_timerPeriod = 0;
    std::chrono::steady_clock::time_point m_timerDue;

    // Only on the player thread.
    KMSMultimediaPlayer* m_real = nullptr; // one reference
    bool m_drawn = true;
    bool m_slowDrawing = false;
    bool m_redrawPending = false;
    bool m_hint = false;
    uint32_t m_lastDrawTime = 0;
    uint32_t m_interval = 0;
    bool m_leftHeld = false;
    std::atomic<std::thread::id> m_threadId{};
    std::atomic<bool> m_listed{false}; // the manager holds a reference
};
