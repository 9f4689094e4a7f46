// A selection of the X server (CLIPBOARD for the clipboard, XdndSelection for drags): a
// connection of its own with an unmapped window that owns the selection while this process holds
// its data, answers other programs' requests through its provider (TARGETS and the targets
// offered, large data in INCR steps) and fetches other owners' data for reads.
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "clipboard_internal.h"
#include "kpl/display.h"

namespace kpl::clip {
namespace {

// Anything larger goes in INCR steps of this size.
constexpr size_t kChunk = 256 * 1024;
// The largest answer taken from another owner.
constexpr size_t kMaxFetch = size_t{256} << 20;
// How long a read waits for the owner (each INCR step starts the wait again).
constexpr auto kFetchWait = std::chrono::seconds(3);

class X11Selection final : public Selection {
public:
    static std::unique_ptr<X11Selection> Open(const std::string& selection, SelectionProvider* provider)
    {
        xcb_connection_t* c = ConnectX11(nullptr, nullptr);
        if (!c) return nullptr;
        auto s = std::unique_ptr<X11Selection>(new X11Selection(c, selection, provider));
        std::thread([raw = s.get()] { raw->EventLoop(); }).detach();
        return s;
    }

    bool Own() override
    {
        xcb_set_selection_owner(m_c, m_window, m_selection, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr);
        const bool ours = r && r->owner == m_window;
        free(r);
        m_owned = ours;
        return ours;
    }

    bool OwnedHere() override { return m_owned; }

    std::vector<std::string> Targets() override
    {
        std::vector<std::string> names;
        if (m_owned) return names;
        std::optional<std::vector<uint8_t>> bytes = Fetch("TARGETS", 0);
        if (!bytes) return names;
        const size_t count = bytes->size() / 4;
        for (size_t i = 0; i < count; ++i) {
            uint32_t atom;
            std::memcpy(&atom, bytes->data() + i * 4, 4);
            std::string name = AtomName(atom);
            if (!name.empty()) names.push_back(std::move(name));
        }
        return names;
    }

    std::optional<std::vector<uint8_t>> Fetch(const std::string& target, uint32_t time) override
    {
        std::lock_guard one(m_fetchSerial);
        std::unique_lock lk(m_lock);
        m_read = Read{};
        m_read.active = true;
        m_read.target = Atom(target);
        xcb_delete_property(m_c, m_window, m_property);
        xcb_convert_selection(m_c, m_window, m_selection, m_read.target, m_property, time);
        xcb_flush(m_c);
        uint64_t progress = m_read.progress;
        for (;;) {
            if (m_cv.wait_for(lk, kFetchWait, [&] { return m_read.done || m_read.progress != progress; })) {
                if (m_read.done) break;
                progress = m_read.progress;
                continue;
            }
            break; // the owner went quiet
        }
        const bool ok = m_read.done && m_read.ok;
        std::vector<uint8_t> data = std::move(m_read.data);
        m_read = Read{};
        if (!ok) return std::nullopt;
        return data;
    }

    bool HandOver(uint32_t waitMs) override
    {
        if (!m_owned) return false;
        const xcb_atom_t manager = Atom("CLIPBOARD_MANAGER");
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, manager), nullptr);
        const bool running = r && r->owner != XCB_NONE;
        free(r);
        if (!running) return false;
        // The targets to copy, in a property of our window that the manager reads.
        std::vector<xcb_atom_t> atoms;
        for (const std::string& t : m_provider->OfferedTargets()) atoms.push_back(Atom(t));
        if (atoms.empty()) return false;
        const xcb_atom_t property = Atom("KPL_SAVE_TARGETS");
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, property, m_atomType, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
        std::unique_lock lk(m_lock);
        m_save = Save{true, false, false, manager, Atom("SAVE_TARGETS")};
        // The manager asks for each target on this selection's thread while we wait here.
        xcb_convert_selection(m_c, m_window, manager, m_save.target, property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        m_cv.wait_for(lk, std::chrono::milliseconds(waitMs), [&] { return m_save.done; });
        const bool ok = m_save.done && m_save.ok;
        m_save = Save{};
        return ok;
    }

    xcb_connection_t* Connection() override { return m_c; }
    uint32_t Window() override { return m_window; }

    xcb_atom_t Atom(const std::string& name) override
    {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t atom = r ? r->atom : XCB_NONE;
        free(r);
        return atom;
    }

    std::string AtomName(xcb_atom_t atom) override
    {
        {
            std::lock_guard lk(m_namesLock);
            auto it = m_names.find(atom);
            if (it != m_names.end()) return it->second;
        }
        xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, atom), nullptr);
        std::string name;
        if (r) name.assign(xcb_get_atom_name_name(r), static_cast<size_t>(xcb_get_atom_name_name_length(r)));
        free(r);
        std::lock_guard lk(m_namesLock);
        m_names[atom] = name;
        return name;
    }

private:
    struct Read {
        bool active = false;
        bool done = false;
        bool ok = false;
        bool incr = false;
        uint64_t progress = 0;
        xcb_atom_t target = XCB_NONE;
        std::vector<uint8_t> data;
    };

    // A hand-over to the clipboard manager waiting for its answer.
    struct Save {
        bool active = false;
        bool done = false;
        bool ok = false;
        xcb_atom_t selection = XCB_NONE, target = XCB_NONE;
    };

    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::vector<uint8_t> data;
        size_t offset = 0;
    };

    X11Selection(xcb_connection_t* c, const std::string& selection, SelectionProvider* provider)
        : m_c(c), m_provider(provider)
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_window = xcb_generate_id(c);
        const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
        m_selection = Atom(selection);
        m_targets = Atom("TARGETS");
        m_incr = Atom("INCR");
        m_property = Atom("KPL_SELECTION");
        m_atomType = XCB_ATOM_ATOM;
        xcb_flush(c);
    }

    // Reads and deletes the property on our window; false when it cannot be read.
    bool TakeProperty(xcb_atom_t& type, std::vector<uint8_t>& out)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1FFFFFFF), nullptr);
        if (!r) return false;
        type = r->type;
        const int length = xcb_get_property_value_length(r);
        const auto* value = static_cast<const uint8_t*>(xcb_get_property_value(r));
        out.assign(value, value + std::max(length, 0));
        free(r);
        return true;
    }

    void EventLoop()
    {
        while (xcb_generic_event_t* e = xcb_wait_for_event(m_c)) {
            switch (e->response_type & 0x7F) {
            case XCB_SELECTION_NOTIFY: OnNotify(reinterpret_cast<xcb_selection_notify_event_t*>(e)); break;
            case XCB_PROPERTY_NOTIFY: OnProperty(reinterpret_cast<xcb_property_notify_event_t*>(e)); break;
            case XCB_SELECTION_REQUEST: OnRequest(reinterpret_cast<xcb_selection_request_event_t*>(e)); break;
            case XCB_SELECTION_CLEAR:
                if (reinterpret_cast<xcb_selection_clear_event_t*>(e)->selection == m_selection) {
                    m_owned = false;
                    m_provider->Lost();
                }
                break;
            case XCB_CLIENT_MESSAGE: {
                const auto* ev = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (ev->window == m_window && ev->format == 32) m_provider->ClientMessage(ev->type, ev->data.data32);
                break;
            }
            default: break;
            }
            free(e);
        }
    }

    void Finish(bool ok)
    {
        m_read.done = true;
        m_read.ok = ok;
        m_cv.notify_all();
    }

    void OnNotify(const xcb_selection_notify_event_t* ev)
    {
        if (ev->requestor != m_window) return;
        std::lock_guard lk(m_lock);
        if (m_save.active && ev->selection == m_save.selection && ev->target == m_save.target) {
            m_save.done = true;
            m_save.ok = ev->property != XCB_NONE;
            m_cv.notify_all();
            return;
        }
        if (!m_read.active || m_read.done || ev->target != m_read.target) return;
        if (ev->property == XCB_NONE) return Finish(false);
        xcb_atom_t type = XCB_NONE;
        std::vector<uint8_t> bytes;
        if (!TakeProperty(type, bytes)) return Finish(false);
        if (type == m_incr) {
            // Deleting the property (done by the read) asks the owner for the first step.
            m_read.incr = true;
            ++m_read.progress;
            m_cv.notify_all();
            return;
        }
        if (bytes.size() > kMaxFetch) return Finish(false);
        m_read.data = std::move(bytes);
        Finish(true);
    }

    void OnProperty(const xcb_property_notify_event_t* ev)
    {
        if (ev->window == m_window) {
            if (ev->atom != m_property || ev->state != XCB_PROPERTY_NEW_VALUE) return;
            std::lock_guard lk(m_lock);
            if (!m_read.active || !m_read.incr || m_read.done) return;
            xcb_atom_t type = XCB_NONE;
            std::vector<uint8_t> bytes;
            if (!TakeProperty(type, bytes)) return Finish(false);
            if (bytes.empty()) return Finish(true);
            if (m_read.data.size() + bytes.size() > kMaxFetch) return Finish(false);
            m_read.data.insert(m_read.data.end(), bytes.begin(), bytes.end());
            ++m_read.progress;
            m_cv.notify_all();
            return;
        }
        if (ev->state != XCB_PROPERTY_DELETE) return;
        // A requestor took a step of an INCR transfer: the next one (an empty one ends it).
        auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer& t) {
            return t.requestor == ev->window && t.property == ev->atom;
        });
        if (it == m_transfers.end()) return;
        const size_t n = std::min(kChunk, it->data.size() - it->offset);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                            static_cast<uint32_t>(n), it->data.data() + it->offset);
        it->offset += n;
        if (n == 0) {
            const uint32_t none[] = {XCB_EVENT_MASK_NO_EVENT};
            xcb_change_window_attributes(m_c, it->requestor, XCB_CW_EVENT_MASK, none);
            m_transfers.erase(it);
        }
        xcb_flush(m_c);
    }

    void OnRequest(const xcb_selection_request_event_t* ev)
    {
        xcb_selection_notify_event_t answer{};
        answer.response_type = XCB_SELECTION_NOTIFY;
        answer.time = ev->time;
        answer.requestor = ev->requestor;
        answer.selection = ev->selection;
        answer.target = ev->target;
        // Clients of the old conventions name no property: the target serves as one.
        const xcb_atom_t property = ev->property != XCB_NONE ? ev->property : ev->target;
        answer.property = XCB_NONE;
        if (ev->selection == m_selection && m_owned) {
            if (ev->target == m_targets) {
                std::vector<xcb_atom_t> atoms{m_targets};
                for (const std::string& t : m_provider->OfferedTargets()) atoms.push_back(Atom(t));
                xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, ev->requestor, property, m_atomType, 32,
                                    static_cast<uint32_t>(atoms.size()), atoms.data());
                answer.property = property;
            } else if (std::optional<std::vector<uint8_t>> bytes = m_provider->ExportTarget(AtomName(ev->target))) {
                if (bytes->size() > kChunk) {
                    const uint32_t size = static_cast<uint32_t>(std::min<size_t>(bytes->size(), 0xFFFFFFFFu));
                    const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                    xcb_change_window_attributes(m_c, ev->requestor, XCB_CW_EVENT_MASK, mask);
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, ev->requestor, property, m_incr, 32, 1, &size);
                    m_transfers.push_back(Transfer{ev->requestor, property, ev->target, std::move(*bytes), 0});
                } else {
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, ev->requestor, property, ev->target, 8,
                                        static_cast<uint32_t>(bytes->size()), bytes->data());
                }
                answer.property = property;
            }
        }
        xcb_send_event(m_c, 0, ev->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c;
    SelectionProvider* m_provider; // not owned; lives as long as the selection
    xcb_window_t m_window = 0;
    xcb_atom_t m_selection = 0, m_targets = 0, m_incr = 0, m_property = 0, m_atomType = 0;
    std::atomic<bool> m_owned{false};
    std::mutex m_fetchSerial; // one read at a time
    std::mutex m_lock;        // m_read
    std::condition_variable m_cv;
    Read m_read;
    Save m_save;
    std::mutex m_namesLock;
    std::unordered_map<xcb_atom_t, std::string> m_names;
    std::vector<Transfer> m_transfers; // event thread only
};

} // namespace

std::unique_ptr<Selection> MakeX11Selection(const std::string& selection, SelectionProvider* provider)
{
    return X11Selection::Open(selection, provider);
}

} // namespace kpl::clip
