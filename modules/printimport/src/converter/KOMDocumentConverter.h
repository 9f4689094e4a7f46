// KOMDocumentConverter: turns a file that can be printed into a notebook. The file is printed to
// the virtual printer "kavra Print Capture" through the print-capture kit; the printer's backend
// renders every page and reports the job to the converter's listener, whose events the
// conversion thread works through one at a time: every page picture, turned upright, becomes the
// background of one new page of the request's document and fixes the page's size.
//
// One request is printed at a time: a request waits in the queue until those before it have
// finished. A request that fails (the backend reports a failure, ends without finishing, the job
// cannot be started, or nothing is heard of it for two minutes) fails once, with result 6 and no
// document; it takes only itself off the queue, and the pages of its job that still arrive are
// dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <condition_variable>
#include <string>
#include <vector>

#include "KOMBlackIceKit.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSThread.h"

// The name the module gives the virtual printer.
inline constexpr const char16_t* KOM_CAPTURE_PRINTER = u"kavra Print Capture";

// Result codes of a request.
enum : int32_t {
    KOM_CONVERSION_DONE = 0,    // at least one page was added
    KOM_CONVERSION_MADE = 1,    // nothing converted (yet)
    KOM_CONVERSION_FAILED = 6,  // failed, refused or timed out
    KOM_CONVERSION_PROTECTED = 10,  // failed: the file is protected by a password
};

// Kinds of request: what the caller prints. The converter does not read it.
enum : int32_t { KOM_CONVERSION_OTHER = 0, KOM_CONVERSION_PDF = 1, KOM_CONVERSION_WORD = 2, KOM_CONVERSION_POWERPOINT = 4 };

// How the conversion thread reports a job's life. Not reference counted.
class KOMFileConversionCallback {
public:
    virtual void OnJobStarted(uint32_t reserved) = 0;
    virtual void OnJobFinished(uint32_t reserved) = 0;
    virtual void OnJobFailed(uint32_t reserved) = 0;
    virtual void Reserved(uint32_t reserved) = 0;

protected:
    ~KOMFileConversionCallback() = default;
};

// A conversion request, owned by the caller. The caller sets doneEvent, document, path, result
// (1), rotation and kind; Convert sets the rest.
struct KOM_FILE_CONVERSION_INFO {
    std::u16string window;              // the converter's listener at the time of the request
    KOSThreadEvent* doneEvent = nullptr;  // signalled when the request has finished or failed
    KDKPtr<KOMDocumentObject> document; // receives the pages; cleared when the request fails
    KOMFileConversionCallback* callback = nullptr;
    std::u16string path;                // full path of the file to print
    int32_t result = KOM_CONVERSION_MADE;
    uint32_t lastActivity = 0;          // clock time of the start and of the job's last event
    int32_t rotation = 0;               // 0, 90, 180 or 270: each page turned clockwise
    int32_t kind = KOM_CONVERSION_OTHER;
    // Called on the conversion thread after each page the request gained, with its page count.
    std::function<void(uint32_t pages)> pageAdded;
};

class KOMDocumentConverter final : public KOSThreadCallback, private KOMFileConversionCallback {
public:
    using Clock = std::function<uint32_t()>;

    // `kitPath` is the kit library's full path; `clock` gives milliseconds (GetTickCount when
    // empty); the timer that looks for silent jobs runs every `timerInterval` milliseconds.
    KOMDocumentConverter(KOMObjectFactory* factory, const std::string& kitPath, Clock clock = {},
                         uint32_t timerInterval = 1000);
    ~KOMDocumentConverter() override;
    KOMDocumentConverter(const KOMDocumentConverter&) = delete;
    KOMDocumentConverter& operator=(const KOMDocumentConverter&) = delete;

    // Starts the conversion thread, which opens the listener.
    bool Start();
    // Ends the thread and closes the listener; answers false.
    bool Stop();

    // Prints the request's file and returns when the request has finished or failed; its
    // doneEvent is then set. False when the job could not be started (result 6). Once `stop`
    // (when given) is set, the request fails at once, with the office's run for it cut short.
    bool Convert(KOM_FILE_CONVERSION_INFO* request, const std::atomic<bool>* stop = nullptr);

    // Queues one of the listener's events for the conversion thread.
    void PostEvent(uint32_t connection, uint32_t code, const uint8_t* data, size_t size);
    // The name of the listener the printer's jobs report to (empty before the thread runs).
    std::u16string GetListenerName();
    // How many events the conversion thread has worked through.
    uint64_t GetHandledEvents() const { return m_handled.load(); }

    // Turns a page picture (0xAARRGGBB, top row first) clockwise by 0, 90, 180 or 270 degrees:
    // (x, y) of a w x h picture lands at (h - 1 - y, x) for 90, (w - 1 - x, h - 1 - y) for 180,
    // (y, w - 1 - x) for 270. Other angles copy it.
    static std::vector<uint32_t> Rotate(const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h,
                                        int32_t rotation, uint32_t* outWidth, uint32_t* outHeight);

    uint32_t Run() override;

private:
    struct Event {
        uint32_t connection;
        uint32_t code;
        std::vector<uint8_t> data;
        bool quit;
        // A page's picture, being made ready (see PreparePage); null when it cannot be read.
        std::shared_future<KDKPtr<KGSBitmapImage>> page;
    };
    struct RequestState {
        bool initialized = false;  // the kit's printing was initialized for it
        bool printing = false;     // its job was handed to the printer
        bool refused = false;      // the printer refused the job
        bool finished = false;
    };

    void OnJobStarted(uint32_t) override;
    void OnJobFinished(uint32_t) override;
    void OnJobFailed(uint32_t) override;
    void Reserved(uint32_t) override {}

    static void Sink(void* context, uint32_t connection, uint32_t code, const uint8_t* data, size_t size);
    void HandleEvent(const Event& event);
    void OnTimer();
    // Reads a page picture, turns it upright and makes it a bitmap whose digest is known. Runs on a
    // thread of its own for each page, a few pages at a time, beside the conversion thread.
    static KDKPtr<KGSBitmapImage> PreparePage(const std::vector<uint8_t>& bmp, int32_t rotation);
    void CapturePage(KGSBitmapImage* image);
    // Under m_lock: starts the oldest waiting request when none is current.
    void StartNextLocked();
    void FinishLocked(KOM_FILE_CONVERSION_INFO* request, bool failed, int32_t failure = KOM_CONVERSION_FAILED);
    uint32_t Now() const;

    KDKPtr<KOMObjectFactory> m_factory;
    Clock m_clock;
    uint32_t m_timerInterval;

    std::mutex m_lock;
    std::condition_variable m_finishedChanged;
    KOM_FILE_CONVERSION_INFO* m_current = nullptr;
    uint32_t m_currentConnection = 0;  // the backend connection of the current job, 0 before it started
    std::deque<KOM_FILE_CONVERSION_INFO*> m_queue;
    std::map<KOM_FILE_CONVERSION_INFO*, RequestState> m_states;
    std::u16string m_listener;

    std::mutex m_eventLock;
    std::condition_variable m_eventsChanged;
    std::deque<Event> m_events;
    std::atomic<uint64_t> m_handled{0};

    std::mutex m_prepareLock;
    std::condition_variable m_prepareChanged;
    int m_preparing = 0;  // pages being made ready

    KDKPtr<KOSThread> m_thread;
    KOMBlackIceAutoPrint m_autoPrint;
    KOMBlackIceCTR m_listenerKit;
    KOMBlackIceDevMode m_devMode;
};
