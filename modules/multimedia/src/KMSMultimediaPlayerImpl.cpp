#include "KMSMultimediaPlayerImpl.h"

#include <new>
#include <thread>

#include "KMSModuleGlobals.h"
#include "KMSMultimediaManagerImpl.h"
#include "kos/KOSString.h"
#include "kos/KOSSystem.h"

namespace {

std::mutex g_hookLock;
std::function<uint32_t()> g_ticks;
std::chrono::milliseconds g_callTimeout{60000};
std::chrono::milliseconds g_openTimeout{30000};
std::atomic<int> g_live{0};

uint32_t Ticks()
{
    {
        std::lock_guard lock(g_hookLock);
        if (g_ticks) return g_ticks();
    }
    return KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0;
}

std::chrono::milliseconds CallTimeout()
{
    std::lock_guard lock(g_hookLock);
    return g_callTimeout;
}

std::chrono::milliseconds OpenTimeout()
{
    std::lock_guard lock(g_hookLock);
    return g_openTimeout;
}

} // namespace

// One marshalled call. Shared with the player thread, so a caller that gave up leaves nothing
// the thread could still write into.
struct KMSMultimediaPlayerImpl::Task {
    std::function<void(KMSMultimediaPlayer*)> body;
    bool done = false;
    bool abandoned = false;
};

void KMSMultimediaPlayerImpl::SetTickSource(std::function<uint32_t()> ticks)
{
    std::lock_guard lock(g_hookLock);
    g_ticks = std::move(ticks);
}

void KMSMultimediaPlayerImpl::SetTimeouts(std::chrono::milliseconds call, std::chrono::milliseconds open)
{
    std::lock_guard lock(g_hookLock);
    g_callTimeout = call;
    g_openTimeout = open;
}

int KMSMultimediaPlayerImpl::LiveCount() { return g_live.load(); }

KMSMultimediaPlayerImpl::KMSMultimediaPlayerImpl()
{
    ++g_live;
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventSource(static_cast<KMSMultimediaPlayer*>(this), nullptr, &m_source);
    if (KMSModule().manager != nullptr) m_listed = KMSModule().manager->AddPlayer(this);
}

KMSMultimediaPlayerImpl::~KMSMultimediaPlayerImpl()
{
    Close();
    --g_live;
}

uint32_t KMSMultimediaPlayerImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 1 && m_listed.exchange(false)) {
        // Only the manager's reference is left: close and leave the list. The player-closed
        // event's trigger gives that reference back, which may delete this object at once.
        Close();
        if (KMSModule().manager != nullptr) KMSModule().manager->RemovePlayer(this);
        return left;
    }
    if (left == 0) {
        bool dead = false;
        {
            std::lock_guard lock(m_lock);
            dead = m_dead && m_open;
        }
        // A wedged player thread still runs this object's code: it stays.
        if (dead) KMSLog("KMSMultimediaPlayerImpl::Release", 2, this, u"Error multimedia player leaked!");
        else delete this;
    }
    return left;
}

bool KMSMultimediaPlayerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KMSMultimediaPlayer && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KMSMultimediaPlayer*>(this);
    return true;
}

bool KMSMultimediaPlayerImpl::IsOpen()
{
    std::lock_guard lock(m_lock);
    return m_open && !m_dead;
}

bool KMSMultimediaPlayerImpl::IsPlayerThread() { return m_threadId.load() == std::this_thread::get_id(); }

void KMSMultimediaPlayerImpl::MarshalVoid(std::function<void(KMSMultimediaPlayer*)> call)
{
    Marshal<bool>(false, [call = std::move(call)](KMSMultimediaPlayer* real) {
        call(real);
        return true;
    });
}

template <class R>
R KMSMultimediaPlayerImpl::Marshal(R fallback, std::function<R(KMSMultimediaPlayer*)> call)
{
    auto result = std::make_shared<R>(fallback);
    auto task = std::make_shared<Task>();
    task->body = [result, call = std::move(call), fallback](KMSMultimediaPlayer* real) {
        *result = real != nullptr ? call(real) : fallback;
    };
    std::unique_lock lock(m_lock);
    if (!m_open || m_dead) return fallback;
    if (IsPlayerThread()) {
        // A call the real player makes on its own thread runs at once.
        lock.unlock();
        task->body(m_real);
        return *result;
    }
    m_tasks.push_back(task);
    m_wake.notify_all();
    if (!m_wake.wait_for(lock, CallTimeout(), [&] { return task->done || !m_open; })) {
        task->abandoned = true;
        m_dead = true;
        KMSLog("KMSMultimediaPlayerImpl::Marshal", 2, this, u"Error multimedia player does not answer");
        return fallback;
    }
    return task->done ? *result : fallback;
}

KMS_SIZE KMSMultimediaPlayerImpl::GetSize()
{
    return Marshal<KMS_SIZE>({0, 0}, [](KMSMultimediaPlayer* real) { return real->GetSize(); });
}

bool KMSMultimediaPlayerImpl::SetSize(KMS_SIZE size)
{
    return Marshal<bool>(false, [size](KMSMultimediaPlayer* real) { return real->SetSize(size); });
}

bool KMSMultimediaPlayerImpl::ModifyFlags(uint32_t set, uint32_t clear)
{
    uint32_t flags = m_flags.load();
    while (!m_flags.compare_exchange_weak(flags, (flags | set) & ~clear)) {
    }
    if (!IsOpen()) return true;
    return Marshal<bool>(false, [set, clear](KMSMultimediaPlayer* real) { return real->ModifyFlags(set, clear); });
}

uint32_t KMSMultimediaPlayerImpl::GetFlags() { return m_flags.load(); }

uint32_t KMSMultimediaPlayerImpl::Open(KMSMultimediaClip* clip, const char16_t* parameters)
{
    std::lock_guard open(m_openLock);
    Close();
    {
        std::lock_guard lock(m_lock);
        if (m_dead) return KMS_OPEN_FAILED;
        m_openResult = KMS_OPEN_FAILED;
        m_openDone = false;
        m_quit = false;
        m_opening = clip;
        m_parameters = parameters != nullptr ? parameters : u"";
    }
    m_thread.Release();
    if (!KDKThreadFactory.IsValid() ||
        !KDKThreadFactory->CreateThread(this, u"MediaPlayerThread", 3, 0, &m_thread) || !m_thread.IsValid() ||
        !m_thread->Start()) {
        m_thread.Release();
        return KMS_OPEN_FAILED;
    }
    std::unique_lock lock(m_lock);
    if (!m_wake.wait_for(lock, OpenTimeout(), [&] { return m_openDone; })) {
        // The thread is stuck in the real player's Open: leave it alone.
        m_dead = true;
        m_opening = nullptr;
        m_parameters.clear();
        KMSLog("KMSMultimediaPlayerImpl::Open", 2, this, u"Error multimedia player does not open");
        return KMS_OPEN_FAILED;
    }
    m_opening = nullptr;
    m_parameters.clear();
    const uint32_t result = m_openResult;
    const bool ended = !m_open;
    lock.unlock();
    if (ended) m_thread->Stop(); // the thread ends without a player
    return result;
}

uint32_t KMSMultimediaPlayerImpl::Run()
{
    m_threadId = std::this_thread::get_id();
    KMSMultimediaClip* clip = nullptr;
    std::u16string parameters;
    {
        std::lock_guard lock(m_lock);
        clip = m_opening;
        parameters = m_parameters;
    }
    uint32_t result = KMS_OPEN_FAILED;
    KMSMultimediaPlayer* real = nullptr;
    const int32_t kind = clip != nullptr ? clip->GetKind() : -1;
    if (kind == static_cast<int32_t>(KMS_MEDIA_ANIMATION) && !KMSModule().flashAvailable) {
        result = KMS_OPEN_NO_PLUGIN;
    } else if (kind == static_cast<int32_t>(KMS_MEDIA_SOUND) || kind == static_cast<int32_t>(KMS_MEDIA_VIDEO) ||
               kind == static_cast<int32_t>(KMS_MEDIA_ANIMATION) || kind == static_cast<int32_t>(KMS_MEDIA_QUESTION)) {
        real = KMSMakeRealPlayer(kind, this);
    }
    if (real != nullptr) {
        result = real->Open(clip, parameters.c_str());
        if (result != KMS_OPEN_OK) {
            real->Release();
            real = nullptr;
        }
    }
    m_real = real;
    m_drawn = true;
    m_slowDrawing = m_redrawPending = m_hint = m_leftHeld = false;
    m_lastDrawTime = m_interval = 0;
    std::unique_lock lock(m_lock);
    m_openResult = result;
    m_openDone = true;
    m_open = real != nullptr;
    m_timerPeriod = 0;
    m_wake.notify_all();
    if (real == nullptr) {
        m_threadId = std::thread::id();
        return 0;
    }
    // A dead proxy's thread ends as soon as its stuck call returns.
    while (!m_quit && !m_dead) {
        if (!m_tasks.empty()) {
            std::shared_ptr<Task> task = m_tasks.front();
            m_tasks.pop_front();
            if (task->abandoned) continue;
            lock.unlock();
            task->body(m_real);
            lock.lock();
            task->done = true;
            m_wake.notify_all();
            continue;
        }
        if (m_timerPeriod != 0 && std::chrono::steady_clock::now() >= m_timerDue) {
            m_timerDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timerPeriod);
            lock.unlock();
            Flush();
            lock.lock();
            continue;
        }
        if (m_timerPeriod != 0) m_wake.wait_until(lock, m_timerDue);
        else m_wake.wait(lock);
    }
    m_timerPeriod = 0;
    // Posted work left behind belongs to the player that closed; callers waiting for a call see
    // the loop end.
    m_tasks.clear();
    if (m_dead && m_real != nullptr) {
        lock.unlock();
        m_real->Release();
        m_real = nullptr;
        lock.lock();
    }
    m_open = false;
    m_wake.notify_all();
    lock.unlock();
    m_threadId = std::thread::id();
    return 0;
}

bool KMSMultimediaPlayerImpl::Close()
{
    std::lock_guard open(m_openLock);
    {
        std::unique_lock lock(m_lock);
        if (m_dead && !m_open) {
            // The stuck call returned and the thread ended: the proxy is usable again.
            lock.unlock();
            if (m_thread.IsValid()) m_thread->Stop();
            m_thread.Release();
            lock.lock();
            m_dead = false;
            return true;
        }
        if (!m_open) return false;
        if (m_dead) {
            KMSLog("KMSMultimediaPlayerImpl::Close", 0, this, u"Error multimedia player leaked!");
            return false;
        }
    }
    if (IsPlayerThread()) {
        KMSLog("KMSMultimediaPlayerImpl::Close", 0, this, u"Error Close called from multimedia player thread!");
        return false;
    }
    Marshal<bool>(false, [this](KMSMultimediaPlayer* real) {
        if (!real->Close())
            KMSLog("KMSMultimediaPlayerImpl::_Close", 2, this, u"Error closing specific multimedia player impl");
        real->Release();
        m_real = nullptr;
        return true;
    });
    {
        std::lock_guard lock(m_lock);
        if (m_dead) return false;
        m_quit = true;
        m_wake.notify_all();
    }
    if (m_thread.IsValid()) m_thread->Stop();
    m_thread.Release();
    return true;
}

bool KMSMultimediaPlayerImpl::Play() { return Marshal<bool>(false, [](KMSMultimediaPlayer* r) { return r->Play(); }); }
bool KMSMultimediaPlayerImpl::Pause() { return Marshal<bool>(false, [](KMSMultimediaPlayer* r) { return r->Pause(); }); }
bool KMSMultimediaPlayerImpl::Stop() { return Marshal<bool>(false, [](KMSMultimediaPlayer* r) { return r->Stop(); }); }
int32_t KMSMultimediaPlayerImpl::GetState()
{
    return Marshal<int32_t>(-1, [](KMSMultimediaPlayer* r) { return r->GetState(); });
}
bool KMSMultimediaPlayerImpl::CanSeek() { return Marshal<bool>(false, [](KMSMultimediaPlayer* r) { return r->CanSeek(); }); }
uint32_t KMSMultimediaPlayerImpl::GetDuration()
{
    return Marshal<uint32_t>(0, [](KMSMultimediaPlayer* r) { return r->GetDuration(); });
}
bool KMSMultimediaPlayerImpl::SetPosition(uint32_t milliseconds)
{
    return Marshal<bool>(false, [milliseconds](KMSMultimediaPlayer* r) { return r->SetPosition(milliseconds); });
}
uint32_t KMSMultimediaPlayerImpl::GetPosition()
{
    return Marshal<uint32_t>(0, [](KMSMultimediaPlayer* r) { return r->GetPosition(); });
}
bool KMSMultimediaPlayerImpl::FastForward()
{
    return Marshal<bool>(false, [](KMSMultimediaPlayer* r) { return r->FastForward(); });
}
bool KMSMultimediaPlayerImpl::Rewind() { return Marshal<bool>(false, [](KMSMultimediaPlayer* r) { return r->Rewind(); }); }
bool KMSMultimediaPlayerImpl::Reserved1()
{
    return Marshal<bool>(false, [](KMSMultimediaPlayer* r) { return r->Reserved1(); });
}
bool KMSMultimediaPlayerImpl::Reserved2()
{
    return Marshal<bool>(false, [](KMSMultimediaPlayer* r) { return r->Reserved2(); });
}
bool KMSMultimediaPlayerImpl::Reserved3()
{
    return Marshal<bool>(false, [](KMSMultimediaPlayer* r) { return r->Reserved3(); });
}

void KMSMultimediaPlayerImpl::Draw(KGSGraphics* graphics)
{
    MarshalVoid([this, graphics](KMSMultimediaPlayer* real) { DrawOnThread(real, graphics); });
}

void KMSMultimediaPlayerImpl::OnMouseMove(uint8_t key, float x, float y)
{
    MarshalVoid([=](KMSMultimediaPlayer* r) { r->OnMouseMove(key, x, y); });
}

void KMSMultimediaPlayerImpl::OnMouseDown(uint8_t key, float x, float y)
{
    MarshalVoid([=, this](KMSMultimediaPlayer* r) {
        r->OnMouseDown(key, x, y);
        if (key == KMS_KEY_LEFT_BUTTON) m_leftHeld = true;
    });
}

void KMSMultimediaPlayerImpl::OnMouseUp(uint8_t key, float x, float y)
{
    MarshalVoid([=, this](KMSMultimediaPlayer* r) {
        r->OnMouseUp(key, x, y);
        if (key == KMS_KEY_LEFT_BUTTON) m_leftHeld = false;
    });
}

void KMSMultimediaPlayerImpl::OnMouseClick(uint8_t key, float x, float y)
{
    MarshalVoid([=](KMSMultimediaPlayer* r) { r->OnMouseClick(key, x, y); });
}

void KMSMultimediaPlayerImpl::OnMouseDoubleClick(uint8_t key, float x, float y)
{
    MarshalVoid([=](KMSMultimediaPlayer* r) { r->OnMouseDoubleClick(key, x, y); });
}

void KMSMultimediaPlayerImpl::OnKeyDown(uint8_t key) { MarshalVoid([=](KMSMultimediaPlayer* r) { r->OnKeyDown(key); }); }
void KMSMultimediaPlayerImpl::OnKeyUp(uint8_t key) { MarshalVoid([=](KMSMultimediaPlayer* r) { r->OnKeyUp(key); }); }
void KMSMultimediaPlayerImpl::OnChar(char16_t character)
{
    MarshalVoid([=](KMSMultimediaPlayer* r) { r->OnChar(character); });
}
void KMSMultimediaPlayerImpl::OnFocusChanged(bool focused)
{
    MarshalVoid([=](KMSMultimediaPlayer* r) { r->OnFocusChanged(focused); });
}

bool KMSMultimediaPlayerImpl::SetProperty(const char16_t* name, const char16_t* value)
{
    std::u16string n = name != nullptr ? name : u"", v = value != nullptr ? value : u"";
    const bool hasName = name != nullptr, hasValue = value != nullptr;
    return Marshal<bool>(false, [=](KMSMultimediaPlayer* r) {
        return r->SetProperty(hasName ? n.c_str() : nullptr, hasValue ? v.c_str() : nullptr);
    });
}

bool KMSMultimediaPlayerImpl::GetProperty(const char16_t* name, KOSString** value)
{
    if (value == nullptr) return false;
    if (*value != nullptr) (*value)->Release();
    *value = nullptr;
    std::u16string n = name != nullptr ? name : u"";
    const bool hasName = name != nullptr;
    // The answer goes through a holder of the call, so a call that timed out writes nowhere.
    auto answer = std::make_shared<KDKPtr<KOSString>>();
    const bool filled = Marshal<bool>(false, [=](KMSMultimediaPlayer* r) {
        KOSString* got = nullptr;
        const bool ok = r->GetProperty(hasName ? n.c_str() : nullptr, &got);
        answer->Attach(got);
        return ok;
    });
    if (!filled || !answer->IsValid()) return false;
    *value = KMSHandOut(*answer);
    return true;
}

bool KMSMultimediaPlayerImpl::SendCommand(const char16_t* command)
{
    std::u16string c = command != nullptr ? command : u"";
    const bool has = command != nullptr;
    return Marshal<bool>(false, [=](KMSMultimediaPlayer* r) { return r->SendCommand(has ? c.c_str() : nullptr); });
}

bool KMSMultimediaPlayerImpl::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    *out = KMSHandOut(m_source);
    return *out != nullptr;
}

void KMSMultimediaPlayerImpl::DrawOnThread(KMSMultimediaPlayer* real, KGSGraphics* graphics)
{
    m_drawn = true;
    const uint32_t start = Ticks();
    real->Draw(graphics);
    const uint32_t took = Ticks() - start;
    if (!m_leftHeld && took > 20) {
        m_slowDrawing = true;
        if (m_interval == 0) {
            m_interval = took;
            ArmTimer(2 * took);
        }
    } else {
        m_slowDrawing = false;
    }
    m_lastDrawTime = took;
}

void KMSMultimediaPlayerImpl::RequestRedraw()
{
    m_redrawPending = true;
    if (!m_slowDrawing) Flush();
}

void KMSMultimediaPlayerImpl::Post(std::function<void(KMSMultimediaPlayer*)> work)
{
    auto task = std::make_shared<Task>();
    task->body = std::move(work);
    std::lock_guard lock(m_lock);
    if (!m_open || m_dead || m_quit) return;
    m_tasks.push_back(std::move(task));
    m_wake.notify_all();
}

void KMSMultimediaPlayerImpl::ArmTimer(uint32_t period)
{
    std::lock_guard lock(m_lock);
    m_timerPeriod = period;
    if (period != 0) m_timerDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(period);
    m_wake.notify_all();
}

uint32_t KMSMultimediaPlayerImpl::GetTimerPeriod()
{
    std::lock_guard lock(m_lock);
    return m_timerPeriod;
}

void KMSMultimediaPlayerImpl::CastRedraw()
{
    KMS_REDRAW_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KMSEventCode(2, 0);
    record.player = this;
    record.playerAccessor = KOSEventAccessor;
    record.flag = m_hint ? 1 : 0;
    KMSCastEvent(m_source.Get(), &record);
    if (KMSModule().manager != nullptr && KMSModule().manager->Source() != nullptr) {
        KMS_REDRAW_EVENT_DATA second = record;
        second.flag = m_hint && m_leftHeld ? 1 : 0;
        KMSCastEvent(KMSModule().manager->Source(), &second);
    }
}

void KMSMultimediaPlayerImpl::Flush()
{
    if (m_drawn && m_redrawPending) {
        m_drawn = false;
        CastRedraw();
        m_redrawPending = false;
        m_hint = false;
    }
    if (!m_slowDrawing) {
        if (m_interval != 0) {
            ArmTimer(0);
            m_interval = 0;
        }
    } else if (m_lastDrawTime > 20) {
        const float last = static_cast<float>(m_lastDrawTime);
        const float interval = static_cast<float>(m_interval);
        if (interval < 0.5f * last || interval > 1.5f * last) {
            m_interval = m_lastDrawTime;
            ArmTimer(2 * m_interval);
        }
    }
}
