#include "KOMDocumentConverter.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <system_error>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kpl/codecs.h"
#include "kpl/time.h"
#include "kpl/text.h"

namespace {

// Nothing heard of a job for this long fails its request.
constexpr uint32_t kSilenceLimit = 120000;
// How many page pictures are made ready at once.
constexpr int kPreparedPages = 4;

std::u16string NewListenerName()
{
    std::random_device random;
    const uint64_t token = (uint64_t{random()} << 32) | random();
    char text[64];
    snprintf(text, sizeof text, "kavra-capture.%u.%016llx", static_cast<unsigned>(getuid()),
             static_cast<unsigned long long>(token));
    return kpl::Utf8ToUtf16Lossy(text);
}

}  // namespace

KOMDocumentConverter::KOMDocumentConverter(KOMObjectFactory* factory, const std::string& kitPath, Clock clock,
                                           uint32_t timerInterval)
    : m_factory(factory),
      m_clock(std::move(clock)),
      m_timerInterval(timerInterval == 0 ? 1 : timerInterval),
      m_autoPrint(kitPath),
      m_listenerKit(kitPath),
      m_devMode(kitPath)
{
    if (KDKThreadFactory.IsValid()) KDKThreadFactory->CreateThread(this, u"CONVERSION_THREAD", 3, 0, &m_thread);
}

KOMDocumentConverter::~KOMDocumentConverter()
{
    Stop();
    m_thread.Release();
}

uint32_t KOMDocumentConverter::Now() const { return m_clock ? m_clock() : kpl::GetTickCount(); }

bool KOMDocumentConverter::Start() { return m_thread.IsValid() && m_thread->Start(); }

bool KOMDocumentConverter::Stop()
{
    if (!m_thread.IsValid() || !m_thread->IsRunning()) return false;
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        m_events.push_back(Event{0, 0, {}, true, {}});
    }
    m_eventsChanged.notify_all();
    m_thread->Stop();
    return false;
}

std::u16string KOMDocumentConverter::GetListenerName()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_listener;
}

void KOMDocumentConverter::Sink(void* context, uint32_t connection, uint32_t code, const uint8_t* data, size_t size)
{
    static_cast<KOMDocumentConverter*>(context)->PostEvent(connection, code, data, size);
}

void KOMDocumentConverter::PostEvent(uint32_t connection, uint32_t code, const uint8_t* data, size_t size)
{
    Event event{connection, code, data != nullptr ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>(),
                false, {}};
    if (code == KOM_KIT_PAGE) {
        // Pages are made ready a few at a time, each on a thread of its own, while the conversion
        // thread adds the earlier ones; the backend waits when too many are on their way.
        int32_t rotation = 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_current != nullptr) rotation = m_current->rotation;
        }
        {
            std::unique_lock<std::mutex> hold(m_prepareLock);
            m_prepareChanged.wait(hold, [this] { return m_preparing < kPreparedPages; });
            ++m_preparing;
        }
        auto prepare = [this, rotation](const std::vector<uint8_t>& bmp) {
            KDKPtr<KGSBitmapImage> image = PreparePage(bmp, rotation);
            {
                std::lock_guard<std::mutex> hold(m_prepareLock);
                --m_preparing;
            }
            m_prepareChanged.notify_all();
            return image;
        };
        const auto bmp = std::make_shared<const std::vector<uint8_t>>(std::move(event.data));
        try {
            event.page = std::async(std::launch::async, [prepare, bmp] { return prepare(*bmp); }).share();
        } catch (const std::system_error&) {
            // No thread to be had: the page is made ready here.
            std::promise<KDKPtr<KGSBitmapImage>> done;
            done.set_value(prepare(*bmp));
            event.page = done.get_future().share();
        }
        event.data.clear();
    }
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        m_events.push_back(std::move(event));
    }
    m_eventsChanged.notify_all();
}

uint32_t KOMDocumentConverter::Run()
{
    std::u16string pipe;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_listener = NewListenerName();
        // The job reports to the listener its device mode names; read the name back from it.
        KOMKitDevMode mode = m_devMode.Load(KOM_CAPTURE_PRINTER);
        m_devMode.SetInterfaceName(m_listener.c_str(), mode);
        pipe = mode != nullptr ? m_devMode.GetInterfaceName(mode) : m_listener;
        if (pipe.empty()) pipe = m_listener;
        m_listenerKit.WaitForPrnPipe(pipe.c_str(), &Sink, this);
        m_listenerKit.SetListeningPriority(15);
        if (mode != nullptr) {
            m_devMode.Save(KOM_CAPTURE_PRINTER, mode);
            m_devMode.Release(mode);
        }
    }

    auto nextTick = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timerInterval);
    for (;;) {
        std::unique_lock<std::mutex> events(m_eventLock);
        m_eventsChanged.wait_until(events, nextTick, [this] { return !m_events.empty(); });
        if (m_events.empty()) {
            events.unlock();
            OnTimer();
            nextTick = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timerInterval);
            continue;
        }
        Event event = std::move(m_events.front());
        m_events.pop_front();
        events.unlock();
        if (event.quit) break;
        HandleEvent(event);
        ++m_handled;
    }

    m_listenerKit.ClosePrnPipe(pipe.c_str());
    std::lock_guard<std::mutex> hold(m_lock);
    m_listener.clear();
    // Requests still waiting when the thread ends fail: nothing would finish them.
    m_current = nullptr;
    while (!m_queue.empty()) FinishLocked(m_queue.front(), true);
    {
        std::lock_guard<std::mutex> events(m_eventLock);
        m_events.clear();
    }
    return 0;
}

void KOMDocumentConverter::OnTimer()
{
    bool silent = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        silent = m_current != nullptr && Now() - m_current->lastActivity > kSilenceLimit;
    }
    if (silent) OnJobFailed(0);
}

void KOMDocumentConverter::HandleEvent(const Event& event)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_current == nullptr) return;
        // Only the job of the current request counts: the first backend that reports a start
        // after the request began is its job; events of any other connection are dropped.
        if (m_currentConnection == 0 && event.code == KOM_KIT_JOB_STARTED) m_currentConnection = event.connection;
        if (event.connection != m_currentConnection) return;
        m_current->lastActivity = Now();
    }
    switch (event.code) {
    case KOM_KIT_JOB_STARTED:
        // Later jobs no longer report to this listener.
        m_devMode.StoreInterfaceName(KOM_CAPTURE_PRINTER, u"");
        OnJobStarted(0);
        break;
    case KOM_KIT_JOB_FINISHED:
        OnJobFinished(0);
        break;
    case KOM_KIT_JOB_FAILED: {
        // The backend may say why: a file protected by a password fails as such.
        const std::vector<uint8_t>& reason = event.data;
        if (reason.size() == 4 && reason[0] == KOM_KIT_FAILURE_PASSWORD && reason[1] == 0 && reason[2] == 0 &&
            reason[3] == 0) {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_current != nullptr) FinishLocked(m_current, true, KOM_CONVERSION_PROTECTED);
        } else {
            OnJobFailed(0);
        }
        break;
    }
    case KOM_KIT_PAGE:
        if (event.page.valid()) CapturePage(event.page.get().Get());
        break;
    default:
        break;
    }
}

std::vector<uint32_t> KOMDocumentConverter::Rotate(const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h,
                                                   int32_t rotation, uint32_t* outWidth, uint32_t* outHeight)
{
    const bool turned = rotation == 90 || rotation == 270;
    const uint32_t W = turned ? h : w, H = turned ? w : h;
    *outWidth = W;
    *outHeight = H;
    if (rotation != 90 && rotation != 180 && rotation != 270) return pixels;
    std::vector<uint32_t> out(pixels.size());
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t tx = x, ty = y;
            if (rotation == 90) {
                tx = h - 1 - y;
                ty = x;
            } else if (rotation == 180) {
                tx = w - 1 - x;
                ty = h - 1 - y;
            } else {
                tx = y;
                ty = w - 1 - x;
            }
            out[size_t{ty} * W + tx] = pixels[size_t{y} * w + x];
        }
    return out;
}

KDKPtr<KGSBitmapImage> KOMDocumentConverter::PreparePage(const std::vector<uint8_t>& bmp, int32_t rotation)
{
    KDKPtr<KGSBitmapImage> image;
    kpl::codecs::DecodedImage decoded;
    if (!KDKGraphicsFactory.IsValid() ||
        !kpl::codecs::DecodeImage(kpl::codecs::ImageFormat::Bmp, bmp.data(), bmp.size(), decoded))
        return image;
    uint32_t W = decoded.width, H = decoded.height;
    std::vector<uint32_t> upright;
    if (rotation == 90 || rotation == 180 || rotation == 270)
        upright = Rotate(decoded.pixels, decoded.width, decoded.height, rotation, &W, &H);
    else
        upright = std::move(decoded.pixels);
    if (!KDKGraphicsFactory->CreateBitmapImage(W, H, upright.data(), &image) || !image.IsValid()) {
        image.Release();
        return image;
    }
    // The object model shares equal pictures, found by their digest: it is worked out here, so
    // that the conversion thread does not.
    image->UpdateDigest();
    return image;
}

void KOMDocumentConverter::CapturePage(KGSBitmapImage* image)
{
    KDKPtr<KOMDocumentObject> document;
    KOM_FILE_CONVERSION_INFO* request = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_current == nullptr || !m_current->document.IsValid()) return;
        request = m_current;
        document = m_current->document;
    }
    // A page picture that could not be read or made is left out.
    if (image == nullptr || !m_factory.IsValid()) return;
    KDKPtr<KOMLayerObject> layer;
    KDKPtr<KOMObject> picture;
    KDKPtr<KOMPageObject> page;
    if (!m_factory->CreateLayer(nullptr, &layer) || !layer.IsValid() ||
        !m_factory->CreateImageAtOpaque(0, 0, image, &picture) || !picture.IsValid())
        return;
    KOSRECT bounds{};
    picture->GetBoundingRect(&bounds);
    if (!m_factory->CreatePage(bounds.right - bounds.left, bounds.bottom - bounds.top, 0xFFFFFFFF, nullptr, &page) ||
        !page.IsValid())
        return;
    page->AddLayer(layer.Get());
    page->SetCurrentLayer(layer.Get());
    page->SetBackground(picture.Get(), 0x10000);

    std::function<void(uint32_t)> pageAdded;
    uint32_t pages = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The request may have failed meanwhile: its pages are dropped.
        if (m_current != request || !request->document.IsValid()) return;
        request->document->AddPage(page.Get());
        request->result = KOM_CONVERSION_DONE;
        pageAdded = request->pageAdded;
        pages = request->document->GetChildCount();
    }
    if (pageAdded) pageAdded(pages);
}

void KOMDocumentConverter::OnJobStarted(uint32_t) { std::lock_guard<std::mutex> hold(m_lock); }

void KOMDocumentConverter::OnJobFinished(uint32_t)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_current != nullptr) FinishLocked(m_current, false);
}

void KOMDocumentConverter::OnJobFailed(uint32_t)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_current != nullptr) FinishLocked(m_current, true);
}

void KOMDocumentConverter::FinishLocked(KOM_FILE_CONVERSION_INFO* request, bool failed, int32_t failure)
{
    m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), request), m_queue.end());
    if (failed) {
        request->document.Release();
        request->result = failure;
    } else if (request->document.IsValid()) {
        request->document->SetCurrentPageAt(0);
    }
    if (m_current == request) {
        m_current = nullptr;
        m_currentConnection = 0;
    }
    m_states[request].finished = true;
    if (request->doneEvent != nullptr) request->doneEvent->Set();
    m_finishedChanged.notify_all();
    StartNextLocked();
}

void KOMDocumentConverter::StartNextLocked()
{
    if (m_current != nullptr || m_queue.empty() || m_listener.empty()) return;
    KOM_FILE_CONVERSION_INFO* request = m_queue.front();
    m_current = request;
    m_currentConnection = 0;
    request->lastActivity = Now();
    RequestState& state = m_states[request];
    if (!m_autoPrint.Initialize()) {
        // Nothing can be printed: the request ends as made, with nothing converted.
        FinishLocked(request, false);
        return;
    }
    state.initialized = true;
    m_devMode.StoreInterfaceName(KOM_CAPTURE_PRINTER, m_listener.c_str());
    if (!m_autoPrint.StartPrinting(KOM_CAPTURE_PRINTER, request->path.c_str())) {
        state.refused = true;
        FinishLocked(request, true);
        return;
    }
    state.printing = true;
}

bool KOMDocumentConverter::Convert(KOM_FILE_CONVERSION_INFO* request, const std::atomic<bool>* stop)
{
    if (request == nullptr) return false;
    std::unique_lock<std::mutex> hold(m_lock);
    request->callback = this;
    request->window = m_listener;
    // A file that is not there, or a converter that is not listening, fails at once.
    if (m_listener.empty() || access(kpl::ToUtf8(request->path).c_str(), R_OK) != 0) {
        request->document.Release();
        request->result = KOM_CONVERSION_FAILED;
        if (request->doneEvent != nullptr) request->doneEvent->Set();
        return false;
    }
    m_states[request] = RequestState{};
    m_queue.push_back(request);
    StartNextLocked();
    while (!m_finishedChanged.wait_for(hold, std::chrono::milliseconds(stop != nullptr ? 50 : 1000),
                                       [&] { return m_states[request].finished; })) {
        if (stop == nullptr || !stop->load()) continue;
        if (m_current == request) m_autoPrint.CancelPrinting();
        FinishLocked(request, true);
    }
    const RequestState state = m_states[request];
    m_states.erase(request);
    hold.unlock();
    if (state.printing) m_autoPrint.EndPrinting();
    if (state.initialized) m_autoPrint.Uninitialize();
    return !state.refused;
}
