// KDKWindow<T>: the base of every window built on the window system. It owns an event listener
// whose callback is the wrapper, and turns each window event that reaches the listener into one
// call of a typed handler; a derived window overrides the handlers it needs. Every handler of the
// wrapper does nothing, which leaves a close request's veto clear and a drag effect untouched.
//
// T is the window-system interface of the wrapped window (KWSWindow or one derived from it).
// A derived window:
//   1. is constructed (the wrapper makes its listener; nothing is registered anywhere);
//   2. creates its window through the window factory into m_window;
//   3. m_window->AddListener(m_listener): its events now reach OnEvent;
//   4. uses the window;
//   5. m_window->RemoveListener(m_listener), releases the window and sets m_window to null;
//   6. is destroyed; the wrapper then releases its listener and nothing else.
//
// Handlers run on the thread that casts the window's events, the GUI thread. The listener has no
// lock of its own; adding and removing it happen on the thread that owns the wrapper. The window
// given to a handler is the one that raised the event, borrowed for the call: compare GetID with
// the wrapped window's to tell whether the event concerns it.
#pragma once

#include <cstdint>
#include <iterator>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindowDeclarations.h"
#include "kos/KOSEvent.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowEvents.h"

// The window of a window event record (its window accessor asked with the window part's
// context and 1), borrowed; null when the record carries no accessor. The record must be a
// window event other than the display-changed one.
inline KWSWindow* KDKGetEventWindow(const KOS_EVENT_DATA* record)
{
    const auto* r = static_cast<const KWS_WINDOW_EVENT_DATA*>(record);
    if (r->windowAccessor == nullptr) return nullptr;
    return static_cast<KWSWindow*>(r->windowAccessor(r->window, 1));
}

// The horizontal attached scroll bar of KWSWindow::GetScrollBar (any value but the vertical one).
inline constexpr uint32_t KDK_SCROLL_BAR_HORIZONTAL = 0x1000000;

template <class T>
class KDKWindow : public KOSEventListenerCallback {
public:
    // Makes the listener (no lock of its own) and takes the window event type number. Both stay
    // unset when the SDK is not connected; such a wrapper receives nothing.
    KDKWindow()
    {
        if (!KDKEventFactory.IsValid()) return;
        if (!KDKEventFactory->CreateEventListener(this, false, &m_listener)) m_listener.Release();
        m_windowEventType = KDKEventFactory->GetEventType(&KWS_EVENT_TYPE_WINDOW);
    }
    KDKWindow(const KDKWindow&) = delete;
    KDKWindow& operator=(const KDKWindow&) = delete;

    // Releases the listener only: the derived window has detached it and released its window.
    ~KDKWindow() override = default;

    // The single entry of window events: ignores events of other types and families without a
    // decoder, and hands the others to their family's decoder. An override that receives other
    // event types through the same listener passes every event on to this one.
    void OnEvent(KOSEvent* event) override
    {
        if (event == nullptr) return;
        const uint32_t code = event->GetType();
        if (!m_listener.IsValid() || KOSEventTypeOf(code) != (m_windowEventType & 0xFFF)) return;
        switch (KWSEventFamilyOf(code)) {
        case KWS_FAMILY_REGISTRY: DecodeWindowEvent(event); break;
        case KWS_FAMILY_STATE: DecodeStateEvent(event); break;
        case KWS_FAMILY_CLOSE: DecodeCloseEvent(event); break;
        case KWS_FAMILY_COMMAND: DecodePaintEvent(event); break;
        case KWS_FAMILY_INPUT: DecodeInputEvent(event); break;
        case KWS_FAMILY_TEXT: DecodeEditEvent(event); break;
        case KWS_FAMILY_CHECK: DecodeCheckEvent(event); break;
        case KWS_FAMILY_RANGE: DecodeRangeEvent(event); break;
        case KWS_FAMILY_SELECTION: DecodeSelectionEvent(event); break;
        case KWS_FAMILY_GROUP: DecodeGroupEvent(event); break;
        case KWS_FAMILY_DRAG: DecodeDragEvent(event); break;
        case KWS_FAMILY_RENDER: DecodeClipboardEvent(event); break;
        default: break; // the display-changed family and every family without a decoder
        }
    }

    virtual void OnWindowAdded(KWSWindow*) {}
    virtual void OnWindowRemoved(KWSWindow*) {}
    virtual void OnStyleChanged(KWSWindow*) {}
    virtual void OnWindowTextChanged(KWSWindow*) {}
    virtual void OnFocusChanged(KWSWindow*) {}
    virtual void OnActivationChanged(KWSWindow*) {}
    virtual void OnMoved(KWSWindow*) {}
    virtual void OnClientSizeChanged(KWSWindow*) {}
    virtual void OnVisibilityChanged(KWSWindow*) {}
    virtual void OnEnabledChanged(KWSWindow*) {}
    virtual void OnZOrderChanged(KWSWindow*) {}
    virtual void OnMaximumSizeChanged(KWSWindow*) {}
    virtual void OnMinimumSizeChanged(KWSWindow*) {}
    virtual void OnSizeChanged(KWSWindow*) {}
    virtual void OnInitDialog(KWSWindow*) {}
    virtual void OnMenuDestroyed(KWSWindow*) {}
    // Setting *cancel to true keeps the window open.
    virtual void OnCloseRequest(KWSWindow*, bool* /*cancel*/) {}
    virtual void OnMouseMove(KWSWindow*, uint8_t /*key*/, float /*x*/, float /*y*/, uint32_t /*time*/) {}
    virtual void OnMouseDown(KWSWindow*, uint8_t /*key*/, float /*x*/, float /*y*/, uint32_t /*time*/) {}
    virtual void OnMouseUp(KWSWindow*, uint8_t /*key*/, float /*x*/, float /*y*/, uint32_t /*time*/) {}
    virtual void OnMouseClick(KWSWindow*, uint8_t /*key*/, float /*x*/, float /*y*/, uint32_t /*time*/) {}
    virtual void OnMouseDoubleClick(KWSWindow*, uint8_t /*key*/, float /*x*/, float /*y*/, uint32_t /*time*/) {}
    virtual void OnKeyDown(KWSWindow*, uint8_t /*key*/) {}
    virtual void OnKeyUp(KWSWindow*, uint8_t /*key*/) {}
    // One UTF-16 unit.
    virtual void OnChar(KWSWindow*, uint16_t /*character*/) {}
    virtual void OnContextMenu(KWSWindow*, float /*x*/, float /*y*/) {}
    // The first move after the pointer came into the window.
    virtual void OnMouseHover(KWSWindow*, uint8_t /*key*/, float /*x*/, float /*y*/, uint32_t /*time*/) {}
    virtual void OnMouseLeave(KWSWindow*) {}
    virtual void OnEditTextChanged(KWSWindow*) {}
    virtual void OnEditSelectionChanged(KWSWindow*) {}
    virtual void OnEditReadOnlyChanged(KWSWindow*) {}
    virtual void OnCheckChanged(KWSWindow*) {}
    virtual void OnRangeChanged(KWSWindow*) {}
    // Scroll and virtual scroll windows call TrackScrollBar from here to scroll while the thumb moves.
    virtual void OnRangeTrack(KWSWindow*, int32_t /*position*/) {}
    virtual void OnRangeTrackEnd(KWSWindow*, int32_t /*position*/) {}
    virtual void OnSelectionChanged(KWSWindow*) {}
    // The new label, valid during the call.
    virtual void OnItemLabelEdited(KWSWindow*, const char16_t* /*text*/) {}
    virtual void OnItemDragBegin(KWSWindow*) {}
    virtual void OnGroupSelectionChanged(KWSWindow*) {}
    // The drawing context is borrowed for the call.
    virtual void OnPaint(KWSWindow*, KGSGraphics*, KOSRECT /*update*/) {}
    virtual void OnCommand(KWSWindow*, uint16_t /*command*/) {}
    // `effect` receives the chosen effect (KWS_DROP_COPY, KWS_DROP_MOVE); a drag end carries no
    // key, position or clipboard.
    virtual void OnDragEnter(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) {}
    virtual void OnDragOver(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) {}
    virtual void OnDragLeave(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) {}
    virtual void OnDrop(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) {}
    virtual void OnDragEnd(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) {}
    virtual void OnRenderFormat(KWSWindow*, KWSClipboard*, uint32_t /*format*/) {}

    // When `tracked` is the wrapped window's vertical attached scroll bar, or else its horizontal
    // one, and that bar is visible, moves the bar to `position`. A hidden vertical bar ends the
    // search: the horizontal one is then not looked at. R is the range-window interface.
    template <class R = KWSRangeWindow>
    void TrackScrollBar(KWSWindow* tracked, int32_t position)
    {
        if (m_window == nullptr || tracked == nullptr) return;
        const uint32_t trackedId = tracked->GetID();
        for (uint32_t which : {KWS_SCROLL_BAR_VERTICAL, KDK_SCROLL_BAR_HORIZONTAL}) {
            KDKPtr<R> bar;
            if (!m_window->GetScrollBar(which, &bar) || !bar.IsValid() || bar->GetID() != trackedId) continue;
            if (bar->IsVisible()) bar->SetRangePosition(position);
            return;
        }
    }

protected:
    // Decoders, one per family: read the record's fields and call the handler of the code.
    void DecodeWindowEvent(KOSEvent* event)
    {
        const auto* r = static_cast<const KWS_WINDOW_EVENT_DATA*>(event->GetData());
        switch (KWSEventCodeOf(event->GetType())) {
        case KWS_REGISTRY_WINDOW_ADDED: OnWindowAdded(KDKGetEventWindow(r)); break;
        case KWS_REGISTRY_WINDOW_REMOVED: OnWindowRemoved(KDKGetEventWindow(r)); break;
        default: break;
        }
    }

    void DecodeStateEvent(KOSEvent* event)
    {
        const auto* r = static_cast<const KWS_WINDOW_EVENT_DATA*>(event->GetData());
        using Handler = void (KDKWindow::*)(KWSWindow*);
        static constexpr Handler kStateHandlers[] = {
            &KDKWindow::OnStyleChanged,       &KDKWindow::OnWindowTextChanged,  &KDKWindow::OnFocusChanged,
            &KDKWindow::OnActivationChanged,  &KDKWindow::OnMoved,              &KDKWindow::OnClientSizeChanged,
            &KDKWindow::OnVisibilityChanged,  &KDKWindow::OnEnabledChanged,     &KDKWindow::OnZOrderChanged,
            &KDKWindow::OnMaximumSizeChanged, &KDKWindow::OnMinimumSizeChanged, &KDKWindow::OnSizeChanged,
        };
        const uint32_t code = KWSEventCodeOf(event->GetType());
        if (code < std::size(kStateHandlers))
            (this->*kStateHandlers[code])(KDKGetEventWindow(r));
        else if (code == KWS_STATE_DIALOG_INITIALISED)
            OnInitDialog(KDKGetEventWindow(r));
        else if (code == KWS_STATE_DESTROYED)
            OnMenuDestroyed(KDKGetEventWindow(r));
    }

    void DecodeCloseEvent(KOSEvent* event)
    {
        if (KWSEventCodeOf(event->GetType()) != 0) return;
        const auto* r = static_cast<const KWS_CLOSE_EVENT_DATA*>(event->GetData());
        OnCloseRequest(KDKGetEventWindow(r), r->veto);
    }

    void DecodePaintEvent(KOSEvent* event)
    {
        switch (KWSEventCodeOf(event->GetType())) {
        case KWS_COMMAND_PAINT: {
            const auto* r = static_cast<const KWS_PAINT_EVENT_DATA*>(event->GetData());
            OnPaint(KDKGetEventWindow(r), Access<KGSGraphics>(r->graphics, r->graphicsAccessor),
                    KOSRECT{r->left, r->top, r->right, r->bottom});
            break;
        }
        case KWS_COMMAND_COMMAND: {
            const auto* r = static_cast<const KWS_COMMAND_EVENT_DATA*>(event->GetData());
            OnCommand(KDKGetEventWindow(r), r->command);
            break;
        }
        default: break;
        }
    }

    void DecodeInputEvent(KOSEvent* event)
    {
        const KOS_EVENT_DATA* data = event->GetData();
        const auto* input = static_cast<const KWS_INPUT_EVENT*>(data);
        using MouseHandler = void (KDKWindow::*)(KWSWindow*, uint8_t, float, float, uint32_t);
        MouseHandler mouse = nullptr;
        switch (KWSEventCodeOf(event->GetType())) {
        case KWS_INPUT_MOUSE_MOVE: mouse = &KDKWindow::OnMouseMove; break;
        case KWS_INPUT_BUTTON_DOWN: mouse = &KDKWindow::OnMouseDown; break;
        case KWS_INPUT_BUTTON_UP: mouse = &KDKWindow::OnMouseUp; break;
        case KWS_INPUT_CLICK:
            if (input->key == KWS_KEY_CONTEXT_MENU) {
                OnContextMenu(KDKGetEventWindow(data), input->x, input->y);
                return;
            }
            mouse = &KDKWindow::OnMouseClick;
            break;
        case KWS_INPUT_DOUBLE_CLICK: mouse = &KDKWindow::OnMouseDoubleClick; break;
        case KWS_INPUT_MOUSE_ENTER: mouse = &KDKWindow::OnMouseHover; break;
        case KWS_INPUT_KEY_DOWN:
            OnKeyDown(KDKGetEventWindow(data), static_cast<const KWS_KEY_EVENT_DATA*>(data)->key);
            return;
        case KWS_INPUT_KEY_UP:
            OnKeyUp(KDKGetEventWindow(data), static_cast<const KWS_KEY_EVENT_DATA*>(data)->key);
            return;
        case KWS_INPUT_CHARACTER:
            OnChar(KDKGetEventWindow(data), static_cast<const KWS_CHAR_EVENT_DATA*>(data)->character);
            return;
        case KWS_INPUT_MOUSE_LEAVE: OnMouseLeave(KDKGetEventWindow(data)); return;
        default: return;
        }
        (this->*mouse)(KDKGetEventWindow(data), input->key, input->x, input->y, input->time);
    }

    void DecodeEditEvent(KOSEvent* event)
    {
        switch (KWSEventCodeOf(event->GetType())) {
        case 0: OnEditTextChanged(KDKGetEventWindow(event->GetData())); break;
        case 1: OnEditSelectionChanged(KDKGetEventWindow(event->GetData())); break;
        case 2: OnEditReadOnlyChanged(KDKGetEventWindow(event->GetData())); break;
        default: break;
        }
    }

    void DecodeCheckEvent(KOSEvent* event)
    {
        if (KWSEventCodeOf(event->GetType()) == 0) OnCheckChanged(KDKGetEventWindow(event->GetData()));
    }

    void DecodeRangeEvent(KOSEvent* event)
    {
        const auto* r = static_cast<const KWS_RANGE_EVENT_DATA*>(event->GetData());
        switch (KWSEventCodeOf(event->GetType())) {
        case 0: OnRangeChanged(KDKGetEventWindow(r)); break;
        case 1: OnRangeTrack(KDKGetEventWindow(r), r->position); break;
        case 2: OnRangeTrackEnd(KDKGetEventWindow(r), r->position); break;
        default: break;
        }
    }

    void DecodeSelectionEvent(KOSEvent* event)
    {
        const KOS_EVENT_DATA* data = event->GetData();
        switch (KWSEventCodeOf(event->GetType())) {
        case 0: OnSelectionChanged(KDKGetEventWindow(data)); break;
        case 1: OnItemLabelEdited(KDKGetEventWindow(data), static_cast<const KWS_LABEL_EVENT_DATA*>(data)->text); break;
        case 2: OnItemDragBegin(KDKGetEventWindow(data)); break;
        default: break;
        }
    }

    void DecodeGroupEvent(KOSEvent* event)
    {
        if (KWSEventCodeOf(event->GetType()) == 0) OnGroupSelectionChanged(KDKGetEventWindow(event->GetData()));
    }

    void DecodeDragEvent(KOSEvent* event)
    {
        using Handler = void (KDKWindow::*)(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*);
        static constexpr Handler kDragHandlers[] = {&KDKWindow::OnDragEnter, &KDKWindow::OnDragOver,
                                                    &KDKWindow::OnDragLeave, &KDKWindow::OnDrop,
                                                    &KDKWindow::OnDragEnd};
        const uint32_t code = KWSEventCodeOf(event->GetType());
        if (code >= std::size(kDragHandlers)) return;
        const auto* r = static_cast<const KWS_DRAG_EVENT_DATA*>(event->GetData());
        (this->*kDragHandlers[code])(KDKGetEventWindow(r), r->key, r->x, r->y,
                                     Access<KWSClipboard>(r->data, r->dataAccessor), r->allowedEffects, r->effect);
    }

    void DecodeClipboardEvent(KOSEvent* event)
    {
        if (KWSEventCodeOf(event->GetType()) != 0) return;
        const auto* r = static_cast<const KWS_RENDER_EVENT_DATA*>(event->GetData());
        OnRenderFormat(KDKGetEventWindow(r), Access<KWSClipboard>(r->data, r->dataAccessor), r->format);
    }

    // The wrapped window: null until the derived window creates it; the derived window owns
    // this reference and releases it after removing the listener.
    T* m_window = nullptr;
    // Made at construction with this wrapper as its callback; owned by the wrapper.
    KDKPtr<KOSEventListener> m_listener;
    // The number the event factory gave the window event type.
    uint32_t m_windowEventType = 0;

private:
    // An object of a record reached through its accessor with (context, 1); null without one.
    template <class X>
    static X* Access(void* context, KOSEventAccessorProc accessor)
    {
        return accessor != nullptr ? static_cast<X*>(accessor(context, 1)) : nullptr;
    }
};
