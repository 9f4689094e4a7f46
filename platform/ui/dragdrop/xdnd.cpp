// XDND (version 5) between this process and other programs, over a selection connection of its
// own ("XdndSelection", the clipboard's selection code).
//
// Target side: top-level X windows holding a registered drop target are XdndAware. The backend
// hands the XDND client messages it receives on them to HandleClientMessage, which queues them
// for a hidden helper window of the thread that registered the target; that thread calls the
// targets and answers XdndStatus and XdndFinished. The data are read through XdndSelection with
// the clipboard's format map (clip::Decode checks every size).
//
// Source side: while a drag of this process is over an XdndAware window of another program, the
// drag loop sends XdndEnter, XdndPosition, XdndLeave and XdndDrop to it and waits briefly for its
// answers, which arrive at the selection's window. Requests for the data arrive on the
// selection's thread and are served by the dragging thread while it waits, so that drag data are
// only ever read on the thread that drags them.
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "../clipboard/clipboard_internal.h"
#include "../ui_internal.h"
#include "dragdrop_internal.h"
#include "kpl/thread.h"

namespace kpl::dnd {
namespace {

constexpr uint32_t kVersion = 5;
constexpr uint32_t kNone = 0; // no atom, no window
// The most types a source's XdndTypeList is read for.
constexpr uint32_t kMaxTypes = 1024;
constexpr auto kStatusWait = std::chrono::milliseconds(500);
constexpr auto kFinishWait = std::chrono::seconds(5);
constexpr auto kExportWait = std::chrono::seconds(5);
constexpr UINT kServeMessage = WM_USER + 1; // to the helper window, of a private class
constexpr const char16_t* kHelperClass = u"KplXdndHelper";

struct Event {
    uint32_t tid; // the thread of the window it came to
    uint32_t xwindow;
    uint32_t type;
    uint32_t data[5];
};

class XdndImpl;

// Data of another program's drag, read through XdndSelection.
class ForeignData final : public DragData {
public:
    ForeignData(clip::Selection* selection, std::vector<std::string> targets)
        : m_selection(selection), m_targets(std::move(targets))
    {
    }
    void SetTime(uint32_t time) { m_time = time; }

    std::vector<UINT> Formats() override
    {
        std::vector<UINT> formats;
        for (const std::string& t : m_targets) {
            const UINT f = clip::FormatOfTarget(t);
            if (f && std::find(formats.begin(), formats.end(), f) == formats.end()) formats.push_back(f);
        }
        return formats;
    }
    HRESULT QueryGetData(UINT format) override
    {
        const std::vector<UINT> formats = Formats();
        return std::find(formats.begin(), formats.end(), format) != formats.end() ? S_OK : S_FALSE;
    }
    HRESULT GetData(UINT format, STGMEDIUM* out) override
    {
        for (const std::string& target : clip::TargetsOf(format)) {
            if (std::find(m_targets.begin(), m_targets.end(), target) == m_targets.end()) continue;
            std::optional<std::vector<uint8_t>> bytes = m_selection->Fetch(target, m_time);
            if (!bytes) continue;
            if (void* handle = clip::Decode(format, target, *bytes)) {
                *out = STGMEDIUM{MediumOfFormat(format), handle};
                return S_OK;
            }
        }
        return DV_E_FORMATETC;
    }

private:
    clip::Selection* m_selection;
    std::vector<std::string> m_targets;
    uint32_t m_time = 0;
};

class XdndImpl final : public Xdnd, public clip::SelectionProvider {
public:
    bool Open()
    {
        m_sel = clip::MakeX11Selection("XdndSelection", this);
        if (!m_sel) return false;
        m_c = m_sel->Connection();
        m_aware = m_sel->Atom("XdndAware");
        m_enter = m_sel->Atom("XdndEnter");
        m_position = m_sel->Atom("XdndPosition");
        m_status = m_sel->Atom("XdndStatus");
        m_leave = m_sel->Atom("XdndLeave");
        m_drop = m_sel->Atom("XdndDrop");
        m_finished = m_sel->Atom("XdndFinished");
        m_typeList = m_sel->Atom("XdndTypeList");
        m_copy = m_sel->Atom("XdndActionCopy");
        m_move = m_sel->Atom("XdndActionMove");
        m_link = m_sel->Atom("XdndActionLink");
        return true;
    }

    // ---- Target side ---------------------------------------------------------------------------

    void SetAware(uint32_t xwindow, bool aware) override
    {
        if (aware) {
            EnsureHelper();
            const uint32_t version = kVersion;
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, xwindow, m_aware, XCB_ATOM_ATOM, 32, 1, &version);
        } else {
            xcb_delete_property(m_c, xwindow, m_aware);
        }
        xcb_flush(m_c);
    }

    bool Incoming(uint32_t xwindow, uint32_t type, const uint32_t data[5])
    {
        if (type != m_enter && type != m_position && type != m_leave && type != m_drop) return false;
        uint32_t tid = 0;
        {
            std::lock_guard lk(ui::S().lock);
            for (const auto& [serial, w] : ui::S().windows)
                if (w->backendId == xwindow && !w->parent && w->life == ui::Life::Alive) tid = w->tid;
        }
        HWND helper = nullptr;
        {
            std::lock_guard lk(m_lock);
            auto it = m_helpers.find(tid);
            if (it != m_helpers.end()) helper = it->second;
            if (helper) m_events.push_back(Event{tid, xwindow, type, {data[0], data[1], data[2], data[3], data[4]}});
        }
        if (!helper || !PostMessage(helper, kServeMessage, tid, 0)) Refuse(xwindow, type, data[0]);
        return true;
    }

    // The helper's thread: runs the queued events of its windows.
    void Serve(uint32_t tid)
    {
        for (;;) {
            Event ev{};
            {
                std::lock_guard lk(m_lock);
                auto it = std::find_if(m_events.begin(), m_events.end(),
                                       [&](const Event& e) { return e.tid == tid; });
                if (it == m_events.end()) return;
                ev = *it;
                m_events.erase(it);
            }
            Handle(ev);
        }
    }

    // ---- Source side ---------------------------------------------------------------------------

    void BeginSource(const std::shared_ptr<DragData>& data) override
    {
        std::vector<std::string> targets;
        for (UINT f : data->Formats())
            for (const std::string& t : clip::TargetsOf(f))
                if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
        {
            std::lock_guard lk(m_lock);
            m_out = data;
            m_outTargets = targets;
            m_dragThread = GetCurrentThreadId();
        }
        std::vector<uint32_t> atoms;
        for (const std::string& t : targets) atoms.push_back(m_sel->Atom(t));
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_sel->Window(), m_typeList, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
        m_outAtoms = atoms;
        m_sel->Own();
    }

    void EndSource() override
    {
        std::lock_guard lk(m_lock);
        m_out.reset();
        m_outTargets.clear();
        m_dragThread = 0;
        m_cv.notify_all();
    }

    std::unique_ptr<ForeignTarget> TargetUnder(POINT root) override;

    // SelectionProvider, on the selection's thread.
    std::vector<std::string> OfferedTargets() override
    {
        std::lock_guard lk(m_lock);
        return m_outTargets;
    }

    std::optional<std::vector<uint8_t>> ExportTarget(const std::string& target) override
    {
        std::unique_lock lk(m_lock);
        if (!m_out) return std::nullopt;
        auto request = std::make_shared<Request>();
        request->target = target;
        m_requests.push_back(request);
        m_cv.notify_all();
        m_cv.wait_for(lk, kExportWait, [&] { return request->done || !m_out; });
        if (!request->done) {
            m_requests.erase(std::remove(m_requests.begin(), m_requests.end(), request), m_requests.end());
            return std::nullopt;
        }
        return std::move(request->bytes);
    }

    void Lost() override {}

    void ClientMessage(uint32_t type, const uint32_t* data) override
    {
        std::lock_guard lk(m_lock);
        if (type == m_status && data[0] == m_peer) {
            m_statusSeen = true;
            m_peerAccepts = (data[1] & 1) != 0;
            m_peerAction = data[4];
        } else if (type == m_finished && data[0] == m_peer) {
            m_finishedSeen = true;
            // Version 5 says whether the drop was taken and how; older targets only finish.
            m_peerAccepts = m_peerVersion < 5 ? m_peerAccepts : (data[1] & 1) != 0;
            if (m_peerVersion >= 5) m_peerAction = data[2];
        } else {
            return;
        }
        m_cv.notify_all();
    }

    // The dragging thread: waits until `done` holds or the time passes, serving data requests.
    template <class Pred>
    bool WaitServing(std::chrono::milliseconds limit, Pred done)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::unique_lock lk(m_lock);
        for (;;) {
            while (!m_requests.empty()) {
                std::shared_ptr<Request> request = m_requests.front();
                m_requests.pop_front();
                std::shared_ptr<DragData> data = m_out;
                lk.unlock();
                std::optional<std::vector<uint8_t>> bytes;
                if (data) bytes = ExportOf(*data, request->target);
                lk.lock();
                request->bytes = std::move(bytes);
                request->done = true;
                m_cv.notify_all();
            }
            if (done()) return true;
            if (m_cv.wait_until(lk, end) == std::cv_status::timeout && m_requests.empty()) return done();
        }
    }

    void Send(uint32_t window, uint32_t type, std::initializer_list<uint32_t> data)
    {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = type;
        std::copy(data.begin(), data.end(), ev.data.data32);
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(m_c);
    }

    // Returns once the server has handled every request sent so far. A program that ends, or
    // closes its connection, right after a message can otherwise lose it: the server drops a
    // client's unread requests when it finds the connection gone.
    void Sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    uint32_t ActionOf(DWORD effect) const
    {
        if (effect & DROPEFFECT_COPY) return m_copy;
        if (effect & DROPEFFECT_MOVE) return m_move;
        if (effect & DROPEFFECT_LINK) return m_link;
        return kNone;
    }
    DWORD EffectOf(uint32_t action) const
    {
        if (action == m_copy) return DROPEFFECT_COPY;
        if (action == m_move) return DROPEFFECT_MOVE;
        if (action == m_link) return DROPEFFECT_LINK;
        return DROPEFFECT_NONE;
    }

    // State of the drag this process sends to another program's window (XTarget's), under m_lock.
    std::mutex m_lock;
    std::condition_variable m_cv;
    uint32_t m_peer = 0;
    uint32_t m_peerVersion = 0;
    bool m_statusSeen = false;
    bool m_finishedSeen = false;
    bool m_peerAccepts = false;
    uint32_t m_peerAction = 0;
    std::vector<uint32_t> m_outAtoms;
    clip::Selection* Sel() { return m_sel.get(); }
    uint32_t Aware() const { return m_aware; }
    uint32_t AtomEnter() const { return m_enter; }
    uint32_t AtomPosition() const { return m_position; }
    uint32_t AtomLeave() const { return m_leave; }
    uint32_t AtomDrop() const { return m_drop; }
    xcb_connection_t* Conn() { return m_c; }

private:
    struct Request {
        std::string target;
        bool done = false;
        std::optional<std::vector<uint8_t>> bytes;
    };

    // A drag of another program over one of this process's windows.
    struct Session {
        uint32_t source = 0;
        uint32_t xwindow = 0;
        uint32_t version = 0;
        std::shared_ptr<ForeignData> data;
        std::shared_ptr<DropTarget> target;
        HWND owner = nullptr;
        POINT pt{};
        DWORD allowed = DROPEFFECT_NONE;
        DWORD effect = DROPEFFECT_NONE;
    };

    static std::optional<std::vector<uint8_t>> ExportOf(DragData& data, const std::string& target)
    {
        const UINT format = clip::FormatOfTarget(target);
        STGMEDIUM medium{};
        if (!format || data.GetData(format, &medium) != S_OK) return std::nullopt;
        std::optional<std::vector<uint8_t>> bytes;
        if (medium.tymed == MediumOfFormat(format)) bytes = clip::Encode(format, medium.handle, target);
        ReleaseStgMedium(&medium);
        return bytes;
    }

    static uint32_t TidOfTop(uint32_t xwindow)
    {
        std::lock_guard lk(ui::S().lock);
        for (const auto& [serial, w] : ui::S().windows)
            if (w->backendId == xwindow && !w->parent) return w->tid;
        return 0;
    }

    static LRESULT HelperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // A hidden window of the calling thread that runs the XDND events of its windows.
    void EnsureHelper()
    {
        const uint32_t tid = GetCurrentThreadId();
        {
            std::lock_guard lk(m_lock);
            if (m_helpers.count(tid)) return;
        }
        static std::once_flag once;
        std::call_once(once, [] {
            WNDCLASSEX wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = HelperProc;
            wc.hInstance = GetModuleHandle(nullptr);
            wc.lpszClassName = kHelperClass;
            RegisterClassEx(&wc);
        });
        const HWND helper = CreateWindowEx(0, kHelperClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                           GetModuleHandle(nullptr), nullptr);
        std::lock_guard lk(m_lock);
        if (helper) m_helpers[tid] = helper;
    }

    // No target can answer: the source hears a refusal at once.
    void Refuse(uint32_t xwindow, uint32_t type, uint32_t source)
    {
        if (type == m_position) Send(source, m_status, {xwindow, 0, 0, 0, kNone});
        else if (type == m_drop) Send(source, m_finished, {xwindow, 0, kNone});
    }

    // The types a source offers: up to three in XdndEnter, else its XdndTypeList (bounded).
    std::vector<std::string> TypesOf(const Event& ev)
    {
        std::vector<uint32_t> atoms;
        if (ev.data[1] & 1) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, ev.data[0], m_typeList, XCB_ATOM_ATOM, 0, kMaxTypes), nullptr);
            if (r && r->format == 32 && r->type == XCB_ATOM_ATOM) {
                const int bytes = xcb_get_property_value_length(r);
                const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(r));
                const size_t count = std::min<size_t>(static_cast<size_t>(std::max(bytes, 0)) / 4, kMaxTypes);
                atoms.assign(value, value + count);
            }
            free(r);
        } else {
            for (int i = 2; i < 5; ++i)
                if (ev.data[i] != kNone) atoms.push_back(ev.data[i]);
        }
        std::vector<std::string> names;
        for (uint32_t a : atoms) {
            std::string name = m_sel->AtomName(a);
            if (!name.empty()) names.push_back(std::move(name));
        }
        return names;
    }

    void LeaveTarget()
    {
        if (m_in && m_in->target) m_in->target->DragLeave();
        if (m_in) {
            m_in->target.reset();
            m_in->owner = nullptr;
            m_in->effect = DROPEFFECT_NONE;
        }
    }

    void Handle(const Event& ev)
    {
        const uint32_t source = ev.data[0];
        if (ev.type == m_enter) {
            LeaveTarget();
            m_in.reset();
            const uint32_t version = ev.data[1] >> 24;
            if (version < 3) return; // older sources speak another protocol
            Session s;
            s.source = source;
            s.xwindow = ev.xwindow;
            s.version = std::min(version, kVersion);
            s.data = std::make_shared<ForeignData>(m_sel.get(), TypesOf(ev));
            m_in = std::move(s);
            return;
        }
        if (!m_in || m_in->source != source || m_in->xwindow != ev.xwindow) {
            Refuse(ev.xwindow, ev.type, source);
            return;
        }
        if (ev.type == m_position) {
            const POINT pt{static_cast<LONG>(ev.data[2] >> 16), static_cast<LONG>(ev.data[2] & 0xFFFF)};
            m_in->pt = pt;
            m_in->data->SetTime(ev.data[3]);
            // The action the source asks for, and a copy, which every source takes.
            m_in->allowed = EffectOf(ev.data[4]) | DROPEFFECT_COPY;
            // Only windows inside the X window the message came to.
            HWND under = WindowFromPoint(pt);
            if (under && TopXWindowOf(under) != ev.xwindow) under = nullptr;
            HWND owner = nullptr;
            std::shared_ptr<DropTarget> target = under ? TargetAt(under, &owner) : nullptr;
            // XDND carries no key state: the button that drags is read from the pointer, the left
            // one unless the right one is down.
            if (target != m_in->target || owner != m_in->owner) {
                LeaveTarget();
                m_in->target = target;
                m_in->owner = owner;
                if (target) {
                    DWORD effect = m_in->allowed;
                    target->DragEnter(m_in->data, PointerButton(), pt, &effect);
                    m_in->effect = effect & m_in->allowed;
                }
            } else if (target) {
                DWORD effect = m_in->allowed;
                target->DragOver(MK_LBUTTON, pt, &effect);
                m_in->effect = effect & m_in->allowed;
            }
            const DWORD e = m_in->effect;
            Send(source, m_status, {ev.xwindow, (e ? 1u : 0u) | 2u, 0, 0, e ? ActionOf(e) : kNone});
        } else if (ev.type == m_leave) {
            LeaveTarget();
            m_in.reset();
        } else if (ev.type == m_drop) {
            DWORD taken = DROPEFFECT_NONE;
            if (m_in->target && m_in->effect != DROPEFFECT_NONE) {
                m_in->data->SetTime(ev.data[2]);
                DWORD effect = m_in->allowed;
                m_in->target->Drop(m_in->data, 0, m_in->pt, &effect);
                taken = effect & m_in->allowed;
                m_in->target.reset();
            } else {
                LeaveTarget();
            }
            Send(source, m_finished, {ev.xwindow, taken ? 1u : 0u, taken ? ActionOf(taken) : kNone});
            m_in.reset();
        }
    }

    DWORD PointerButton()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, root), nullptr);
        const bool right = r != nullptr && (r->mask & XCB_BUTTON_MASK_3) != 0 && (r->mask & XCB_BUTTON_MASK_1) == 0;
        free(r);
        return right ? MK_RBUTTON : MK_LBUTTON;
    }

    static uint32_t TopXWindowOf(HWND hwnd)
    {
        std::lock_guard lk(ui::S().lock);
        ui::Window* w = ui::FindLocked(hwnd);
        ui::Window* top = w ? ui::TopLevelOf(w) : nullptr;
        return top ? top->backendId : 0;
    }

    std::unique_ptr<clip::Selection> m_sel;
    xcb_connection_t* m_c = nullptr;
    uint32_t m_aware = 0, m_enter = 0, m_position = 0, m_status = 0, m_leave = 0, m_drop = 0, m_finished = 0;
    uint32_t m_typeList = 0, m_copy = 0, m_move = 0, m_link = 0;
    std::unordered_map<uint32_t, HWND> m_helpers; // thread id -> its helper window
    std::deque<Event> m_events;
    // The drag of another program over a window of the calling helper thread.
    inline static thread_local std::optional<Session> m_in;
    std::shared_ptr<DragData> m_out;
    std::vector<std::string> m_outTargets;
    uint32_t m_dragThread = 0;
    std::deque<std::shared_ptr<Request>> m_requests;
};

std::atomic<XdndImpl*> g_xdnd{nullptr}; // set once the connection is open

LRESULT XdndImpl::HelperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kServeMessage && g_xdnd.load()) {
        g_xdnd.load()->Serve(static_cast<uint32_t>(wParam));
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// An XdndAware window of another program under the pointer.
class XTarget final : public ForeignTarget {
public:
    XTarget(XdndImpl& x, uint32_t window, uint32_t version) : m_x(x), m_window(window), m_version(version) {}
    uint32_t Window() const override { return m_window; }

    void Enter(DWORD, POINT, DWORD) override
    {
        {
            std::lock_guard lk(m_x.m_lock);
            m_x.m_peer = m_window;
            m_x.m_peerVersion = m_version;
            m_x.m_peerAccepts = false;
            m_x.m_peerAction = 0;
        }
        const std::vector<uint32_t>& atoms = m_x.m_outAtoms;
        auto at = [&](size_t i) { return i < atoms.size() ? atoms[i] : kNone; };
        m_x.Send(m_window, m_x.AtomEnter(),
                 {m_x.Sel()->Window(), (m_version << 24) | (atoms.size() > 3 ? 1u : 0u), at(0), at(1), at(2)});
    }

    DWORD Over(DWORD keys, POINT pt, DWORD allowed) override
    {
        {
            std::lock_guard lk(m_x.m_lock);
            m_x.m_statusSeen = false;
        }
        // The action asked for follows the keys as a local drop's default does: Control copies,
        // otherwise a move where the source allows one.
        DWORD wanted = allowed;
        if ((keys & MK_CONTROL) != 0 && (allowed & DROPEFFECT_COPY) != 0) wanted = DROPEFFECT_COPY;
        else if ((keys & MK_CONTROL) == 0 && (allowed & DROPEFFECT_MOVE) != 0) wanted = DROPEFFECT_MOVE;
        const uint32_t xy = (static_cast<uint32_t>(pt.x & 0xFFFF) << 16) | static_cast<uint32_t>(pt.y & 0xFFFF);
        m_x.Send(m_window, m_x.AtomPosition(), {m_x.Sel()->Window(), 0, xy, XCB_CURRENT_TIME, m_x.ActionOf(wanted)});
        m_x.WaitServing(kStatusWait, [&] { return m_x.m_statusSeen; });
        std::lock_guard lk(m_x.m_lock);
        if (!m_x.m_peerAccepts) return DROPEFFECT_NONE;
        const DWORD effect = m_x.EffectOf(m_x.m_peerAction);
        return effect ? effect : (allowed & (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK));
    }

    void Leave() override
    {
        // Nothing answers a leave: the server is asked to have taken it before the drag ends, so
        // that the target hears it even when this program ends right after the drag.
        m_x.Send(m_window, m_x.AtomLeave(), {m_x.Sel()->Window(), 0, 0, 0, 0});
        m_x.Sync();
        std::lock_guard lk(m_x.m_lock);
        m_x.m_peer = 0;
    }

    DWORD Drop() override
    {
        // A release before the other program answered the last position (a busy program, a loaded
        // machine) waits for that answer, then drops where it accepts and leaves where it refuses.
        const bool answered = m_x.WaitServing(std::chrono::duration_cast<std::chrono::milliseconds>(kFinishWait),
                                              [&] { return m_x.m_statusSeen; });
        bool accepts = false;
        {
            std::lock_guard lk(m_x.m_lock);
            accepts = answered && m_x.m_peerAccepts;
            m_x.m_finishedSeen = false;
        }
        if (!accepts) {
            Leave();
            return DROPEFFECT_NONE;
        }
        m_x.Send(m_window, m_x.AtomDrop(), {m_x.Sel()->Window(), 0, XCB_CURRENT_TIME, 0, 0});
        const bool finished = m_x.WaitServing(std::chrono::duration_cast<std::chrono::milliseconds>(kFinishWait),
                                              [&] { return m_x.m_finishedSeen; });
        std::lock_guard lk(m_x.m_lock);
        m_x.m_peer = 0;
        if (!finished || !m_x.m_peerAccepts) return DROPEFFECT_NONE;
        const DWORD effect = m_x.EffectOf(m_x.m_peerAction);
        return effect ? effect : DROPEFFECT_COPY;
    }

private:
    XdndImpl& m_x;
    uint32_t m_window;
    uint32_t m_version;
};

std::unique_ptr<ForeignTarget> XdndImpl::TargetUnder(POINT root)
{
    xcb_window_t rootWindow = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    xcb_window_t w = rootWindow;
    // Down from the root to the deepest window under the point; the first XdndAware one counts.
    for (int depth = 0; depth < 32; ++depth) {
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            m_c,
            xcb_translate_coordinates(m_c, rootWindow, w, static_cast<int16_t>(root.x), static_cast<int16_t>(root.y)),
            nullptr);
        const xcb_window_t child = t ? t->child : kNone;
        free(t);
        if (child == kNone) return nullptr;
        w = child;
        xcb_get_property_reply_t* p =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, m_aware, XCB_ATOM_ATOM, 0, 1), nullptr);
        uint32_t version = 0;
        if (p && p->format == 32 && xcb_get_property_value_length(p) >= 4)
            version = *static_cast<const uint32_t*>(xcb_get_property_value(p));
        free(p);
        if (version >= 3) {
            if (TidOfTop(w) != 0) return nullptr; // one of this process's windows
            return std::make_unique<XTarget>(*this, w, std::min(version, kVersion));
        }
    }
    return nullptr;
}

} // namespace

std::unique_ptr<Xdnd> MakeXdnd()
{
    auto x = std::make_unique<XdndImpl>();
    if (!x->Open()) return nullptr;
    g_xdnd = x.get();
    return x;
}

bool HandleClientMessage(uint32_t xwindow, uint32_t type, const uint32_t data[5])
{
    // Nothing is XdndAware before a target is registered, which opens the connection.
    XdndImpl* x = g_xdnd.load();
    return x && x->Incoming(xwindow, type, data);
}

} // namespace kpl::dnd
