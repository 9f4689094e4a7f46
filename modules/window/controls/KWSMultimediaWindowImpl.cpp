#include "KWSMultimediaWindowImpl.h"

#include "KWSModuleState.h"
#include "KWSWindowPaint.h"
#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kws/KWSWindowEvents.h"

using namespace kpl;

namespace {

constexpr uint32_t kBufferFlags = KWS_STYLE_DOUBLE_BUFFER | KWS_STYLE_WHOLE_BUFFER;
constexpr uint8_t kContextMenuKey = 152;

} // namespace

// Passes every event it hears to the window; the window owns it and outlives its listening.
class KWSMultimediaWindowImpl::Listener final : public KOSEventListenerCallback {
public:
    explicit Listener(KWSMultimediaWindowImpl* window) : m_window(window) {}
    void OnEvent(KOSEvent* event) override { m_window->HandleEvent(event); }

private:
    KWSMultimediaWindowImpl* m_window; // not counted
};

KWSMultimediaWindowImpl::KWSMultimediaWindowImpl(const char16_t* text, float x, float y, float width, float height,
                                                 uint32_t style, uint32_t placement, KWSWindow* parent,
                                                 KOSInterface* clip, const char16_t* clipName)
    : KWSWindowBase(KWS_CORE_COLLECT_POINTS | KWS_CORE_NATIVE_TEXT),
      m_buffered((style & kBufferFlags) != 0)
{
    if (clipName != nullptr && KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(clipName, &m_name);
    if (KDKEventFactory.IsValid()) m_multimediaType = KDKEventFactory->GetEventType(&KMS_EVENT_TYPE_MULTIMEDIA);
    if (KDKMultimediaFactory.IsValid()) KDKMultimediaFactory->CreatePlayer(&m_player);
    KDKPtr<KMSMultimediaClip> media;
    if (clip != nullptr) clip->QueryInterface(&IID_KMSMultimediaClip, reinterpret_cast<void**>(&media));
    if (m_player.IsValid()) {
        auto option = [&](uint32_t flag, uint32_t bit) {
            m_player->ModifyFlags((style & flag) ? bit : 0, (style & flag) ? 0 : bit);
        };
        option(KWS_MULTIMEDIA_OPTION4, 4);
        option(KWS_MULTIMEDIA_OPTION1, 1);
        option(KWS_MULTIMEDIA_OPTION2, 2);
        if (media.IsValid()) m_player->Open(media.Get(), m_name.IsValid() ? m_name->GetBuffer() : u"");
    }
    m_followsSize = (style & KWS_MULTIMEDIA_FOLLOW_SIZE) != 0;
    Create(this, style, KWS_TYPE_MULTIMEDIA, text, x, y, width, height, placement, parent, true, nullptr, 0, 0, 0);
    if (m_player.IsValid() && m_followsSize)
        m_player->SetSize({static_cast<float>(static_cast<uint32_t>(std::max(0.0f, width))),
                           static_cast<float>(static_cast<uint32_t>(std::max(0.0f, height)))});
    m_callback = std::make_unique<Listener>(this);
    if (KDKEventFactory.IsValid() && KDKEventFactory->CreateEventListener(m_callback.get(), false, &m_listener))
        CoreAddListener(m_listener.Get());
    if (m_player.IsValid() && m_listener.IsValid() && KDKEventFactory->CreateEventHost(&m_host) &&
        m_player->GetEventSource(&m_source) && m_source.IsValid())
        m_host->AddListener(m_source.Get(), m_listener.Get());
    if (m_player.IsValid() && media.IsValid() && (style & KWS_MULTIMEDIA_PLAY) != 0) m_player->Play();
    m_made = true;
}

KWSMultimediaWindowImpl::~KWSMultimediaWindowImpl()
{
    Disconnect();
    if (m_listener.IsValid()) CoreRemoveListener(m_listener.Get());
    m_host.Release();
    m_source.Release();
    m_listener.Release();
    m_player.Release();
}

void KWSMultimediaWindowImpl::Disconnect()
{
    if (m_host.IsValid() && m_source.IsValid() && m_listener.IsValid()) m_host->RemoveListener(m_source.Get(), m_listener.Get());
}

bool KWSMultimediaWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSMultimediaWindow) {
        AddRef();
        *out = static_cast<KWSMultimediaWindow*>(this);
        return true;
    }
    return KWSWindowBase::QueryInterface(id, out);
}

bool KWSMultimediaWindowImpl::GetPlayer(KMSMultimediaPlayer** out)
{
    *out = nullptr;
    if (!m_made || !m_player.IsValid()) return false;
    *out = m_player.Get();
    (*out)->AddRef();
    return true;
}

uint32_t KWSMultimediaWindowImpl::GetStyle()
{
    return CoreGetStyle() | (m_followsSize ? KWS_MULTIMEDIA_FOLLOW_SIZE : 0u) |
           (m_buffered && IsCreated() ? static_cast<uint32_t>(KWS_STYLE_DOUBLE_BUFFER) : 0u);
}

bool KWSMultimediaWindowImpl::ModifyStyle(uint32_t remove, uint32_t add)
{
    if (((remove | add) & KWS_MULTIMEDIA_FOLLOW_SIZE) != 0) m_followsSize = (remove & KWS_MULTIMEDIA_FOLLOW_SIZE) == 0;
    return CoreModifyStyle(remove & ~KWS_MULTIMEDIA_FOLLOW_SIZE, add & ~KWS_MULTIMEDIA_FOLLOW_SIZE);
}

void KWSMultimediaWindowImpl::RequestRedraw() { PostMessage(GetWindowHandle(), kRedrawMessage, 0, 0); }

void KWSMultimediaWindowImpl::Paint()
{
    KWSPaintWithGraphics(GetWindowHandle(), m_buffered, [&](KGSGraphics* graphics, const RECT& area) {
        // Listeners draw first, so their drawing lies under the player's.
        KWSRaisePaintEvent(this, graphics, GetCaster(), static_cast<float>(area.left), static_cast<float>(area.top),
                           static_cast<float>(area.right), static_cast<float>(area.bottom));
        if (m_player.IsValid()) m_player->Draw(graphics);
    });
}

uint32_t KWSMultimediaWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_MOUSEMOVE) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
    }
    if (hwnd != GetWindowHandle()) return KWS_PRE_CONTINUE;
    if (IsOwnInput(message)) {
        HandleInput(message, wParam, lParam, true);
        return KWS_PRE_DEFAULT;
    }
    switch (message) {
    case WM_PAINT:
        Paint();
        *result = 0;
        return KWS_PRE_HANDLED;
    case kRedrawMessage:
        CoreRedraw(0, nullptr);
        *result = 0;
        return KWS_PRE_HANDLED;
    default:
        return KWS_PRE_CONTINUE;
    }
}

void KWSMultimediaWindowImpl::HandleEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    const uint32_t type = KOSEventTypeOf(data->code);
    const uint32_t group = KOSEventGroupOf(data->code);
    const uint32_t code = KOSEventCodeOf(data->code);
    if (m_multimediaType != 0 && type == (m_multimediaType & 0xFFF)) {
        if (group == 2 && code == 0) RequestRedraw();
        return;
    }
    if (type != (KWSModule().windowEventType & 0xFFF)) return;
    if (group == KWS_FAMILY_STATE && code == KWS_STATE_DESTROYED) {
        Disconnect();
    } else if (group == KWS_FAMILY_STATE && code == KWS_STATE_CLIENT_SIZE) {
        RECT client{};
        if (m_followsSize && m_player.IsValid() && GetClientRect(GetWindowHandle(), &client))
            m_player->SetSize({static_cast<float>(client.right - client.left),
                               static_cast<float>(client.bottom - client.top)});
    } else if (group == KWS_FAMILY_INPUT && m_player.IsValid() && code <= KWS_INPUT_CHARACTER) {
        if (code == KWS_INPUT_KEY_DOWN || code == KWS_INPUT_KEY_UP) {
            const uint8_t key = static_cast<const KWS_KEY_EVENT_DATA*>(data)->key;
            if (code == KWS_INPUT_KEY_DOWN) m_player->OnKeyDown(key);
            else m_player->OnKeyUp(key);
            return;
        }
        if (code == KWS_INPUT_CHARACTER) {
            m_player->OnChar(static_cast<char16_t>(static_cast<const KWS_CHAR_EVENT_DATA*>(data)->character));
            return;
        }
        const auto* input = static_cast<const KWS_INPUT_EVENT*>(data);
        // Whole client pixels, as the window reports them.
        const auto px = static_cast<float>(static_cast<int32_t>(input->x));
        const auto py = static_cast<float>(static_cast<int32_t>(input->y));
        switch (code) {
        case KWS_INPUT_MOUSE_MOVE: m_player->OnMouseMove(input->key, px, py); break;
        case KWS_INPUT_BUTTON_DOWN: m_player->OnMouseDown(input->key, px, py); break;
        case KWS_INPUT_BUTTON_UP: m_player->OnMouseUp(input->key, px, py); break;
        case KWS_INPUT_CLICK:
            if (input->key != kContextMenuKey) m_player->OnMouseClick(input->key, px, py);
            break;
        case KWS_INPUT_DOUBLE_CLICK: m_player->OnMouseDoubleClick(input->key, px, py); break;
        default: break;
        }
    }
}
