#include "KSASoundPanel.h"

#include <algorithm>

#include "KOMDocumentWindows.h"
#include "KOMEditorGlobals.h"
#include "KOMFileFilters.h"
#include "KOMFilePaths.h"
#include "KOMHelperSupport.h"
#include "KSAPanelSupport.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMTypes.h"
#include "kos/KOSCollections.h"
#include "kpl/format.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint32_t kPreviewFill = 0xFFF6F8FC;
constexpr uint32_t kPreviewFrame = 0xFF8197C5;
constexpr uint32_t kWarningOk = 0x40001;
constexpr uint32_t kCopyEffect = 1;
constexpr uint32_t kRedrawLater = 1;

} // namespace

KSASoundPanel::KSASoundPanel(KWSWindow* parent, KOMDocumentObject* document) : m_document(document)
{
    if (!KDKWindowTable.IsValid() || !m_listener.IsValid()) return;
    m_loadId = KDKWindowTable->GetCommandID(u"BUTTON_LOAD");
    if (!KDKWindowTable->CreateDialogWindow(u"LAYOUT_SOUND_PANEL", 0, 0, 0, 0, 0, 0, parent, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    KSAFindControl(m_window, u"WINDOW_PREVIEW", m_preview, IID_KWSWindow);
    KSAFindControl(m_window, u"BUTTON_LOAD", m_load, IID_KWSWindow);
    if (m_preview.IsValid()) {
        m_preview->BringToFront();
        m_preview->SetDropEnabled(true);
    }
    m_events.Attach(new (std::nothrow) KDKEventManager(m_window, m_listener.Get()));
    if (KDKEventFactory.IsValid()) m_multimediaType = KDKEventFactory->GetEventType(&KMS_EVENT_TYPE_MULTIMEDIA);
    if (KDKMultimediaFactory.IsValid() && KDKMultimediaFactory->CreatePlayer(&m_player) && m_player.IsValid()) {
        m_player->ModifyFlags(KMS_PLAYER_FLAG_1, KMS_PLAYER_FLAG_2 | KMS_PLAYER_LOOP);
        KDKPtr<KOSEventSource> source;
        if (m_events.IsValid() && m_player->GetEventSource(&source) && source.IsValid()) m_events->Attach(source.Get());
    }
    m_window->AddListener(m_listener.Get());
}

KSASoundPanel::~KSASoundPanel()
{
    if (m_player.IsValid()) {
        KDKPtr<KOSEventSource> source;
        if (m_events.IsValid() && m_player->GetEventSource(&source) && source.IsValid()) m_events->Detach(source.Get());
        if (m_clip.IsValid()) m_player->Close();
    }
    if (m_window != nullptr && m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
    m_events.Release();
    m_draggedClip.Release();
    m_previewTransform.Release();
    m_preview.Release();
    m_load.Release();
    m_player.Release();
    m_clip.Release();
    if (m_window != nullptr) {
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
}

void KSASoundPanel::SetFeatureData(KOSObject* data)
{
    if (m_clip.IsValid()) {
        if (m_player.IsValid()) m_player->Close();
        m_clip.Release();
        m_previewTransform.Release();
        m_previewRect = {};
    }
    if (data == nullptr) return;
    KDKPtr<KOSObject> copy;
    if (!data->Clone(&copy) || !copy.IsValid()) return;
    m_clip = KOMQuery<KMSMultimediaClip>(copy.Get(), IID_KMSMultimediaClip);
    if (!m_clip.IsValid()) return;
    if (m_player.IsValid() && m_player->Open(m_clip.Get(), nullptr) == KMS_OPEN_OK) {
        PlacePreview();
        RedrawPreviewRect(KWS_REDRAW_NOW);
    } else {
        m_clip.Release();
    }
}

bool KSASoundPanel::GetFeatureData(KOSObject** out)
{
    if (out == nullptr || !m_clip.IsValid()) return false;
    return m_clip->Clone(out) && *out != nullptr;
}

bool KSASoundPanel::PlacePreview()
{
    if (!m_clip.IsValid() || !m_player.IsValid() || !m_preview.IsValid() || !KDKGeometryFactory.IsValid()) return false;
    float cw = 0, ch = 0;
    m_preview->GetClientSize(&cw, &ch);
    const KMS_SIZE size = m_player->GetSize();
    if (size.width <= 0 || size.height <= 0) return false;
    const float s = std::min(cw / size.width, ch / size.height);
    const float mx = cw / 2, my = ch / 2;
    KDKPtr<KOSTransform> t, scaling, translation;
    if (!KDKGeometryFactory->CreateIdentity(&t) || !KDKGeometryFactory->CreateScaling(s, s, &scaling) ||
        !KDKGeometryFactory->CreateTranslation(mx - size.width * s / 2, my - size.height * s / 2, &translation))
        return false;
    t->Multiply(scaling.Get());
    t->Multiply(translation.Get());
    KOS_POINTF corners[2] = {{0, 0}, {size.width, size.height}};
    t->TransformPoint(&corners[0]);
    t->TransformPoint(&corners[1]);
    m_previewRect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    m_previewTransform = t;
    return true;
}

void KSASoundPanel::RedrawPreviewRect(uint32_t flags)
{
    if (!m_preview.IsValid()) return;
    const float rect[4] = {m_previewRect.left, m_previewRect.top, m_previewRect.right, m_previewRect.bottom};
    m_preview->Redraw(flags, rect);
}

void KSASoundPanel::LoadSound()
{
    KDKPtr<KOSString> last;
    last.Attach(GetLastPath());
    KOMFileWindow dialog(false, last.IsValid() ? last->GetBuffer() : nullptr);
    BuildAudioFileFilter(&dialog);
    if (dialog.Run(m_window) == 0) return;
    const std::u16string path = dialog.ChosenPath();
    const std::u16string extension = KOMExtensionOf(path.c_str());
    const std::vector<std::u16string> audio = KOMMediaExtensions(KOM_MEDIA_AUDIO);
    std::u16string title, message;
    if (std::find(audio.begin(), audio.end(), extension) == audio.end()) {
        title = KOMResourceString(u"STR_INVALID_FILE_TITLE");
        message = KOMResourceString(u"STR_INVALID_FILE_MESSAGE");
    } else {
        KDKPtr<KMSMultimediaClip> clip;
        if (KDKMultimediaFactory.IsValid() &&
            KDKMultimediaFactory->CreateClip(path.c_str(), nullptr, extension.c_str(), true, &clip) && clip.IsValid()) {
            SetFeatureData(clip.Get());
        } else {
            title = KOMResourceString(u"STR_INVALID_CLIP_TITLE");
            message = kpl::Format(KOMResourceString(u"STR_INVALID_MULTIMEDIA_CLIP_MESSAGE").c_str(), extension.c_str());
        }
    }
    if (!message.empty()) KDKMessageBox(m_window, title.c_str(), message.c_str(), kWarningOk);
}

void KSASoundPanel::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    const uint32_t code = event->GetType();
    if (m_multimediaType != 0 && KOSEventTypeOf(code) == (m_multimediaType & 0xFFF) && KOSEventGroupOf(code) == 2 &&
        KOSEventCodeOf(code) == 0)
        RedrawPreviewRect(kRedrawLater);
    KDKWindow<KWSDialogWindow>::OnEvent(event);
}

bool KSASoundPanel::IsPreview(KWSWindow* window) const
{
    return m_preview.IsValid() && KSAIsSameWindow(window, m_preview.Get());
}

void KSASoundPanel::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (!IsPreview(window) || graphics == nullptr) return;
    float w = 0, h = 0;
    m_preview->GetClientSize(&w, &h);
    graphics->SetSmoothing(false);
    graphics->FillRectangle(0, 0, w, h, kPreviewFill);
    graphics->DrawRectangle(0, 0, w - 1, h - 1, kPreviewFrame, 0, 0, 0, true);
    graphics->SetTransform(m_clip.IsValid() ? m_previewTransform.Get() : nullptr);
    if (m_player.IsValid()) m_player->Draw(graphics);
}

void KSASoundPanel::ForwardPointer(KWSWindow* window, Pointer kind, uint8_t key, float x, float y)
{
    if (!IsPreview(window) || !m_player.IsValid()) return;
    const KOSRECT r = m_previewRect;
    constexpr float e = KDK_GEOMETRY_TOLERANCE;
    if (x < r.left - e || x > r.right + e || y < r.top - e || y > r.bottom + e) return;
    KOS_POINTF point{x, y};
    if (m_previewTransform.IsValid()) m_previewTransform->InverseTransformPoint(&point);
    const auto button = static_cast<uint8_t>(key & 0xFF);
    switch (kind) {
    case Pointer::Move: m_player->OnMouseMove(button, point.x, point.y); break;
    case Pointer::Down: m_player->OnMouseDown(button, point.x, point.y); break;
    case Pointer::Up: m_player->OnMouseUp(button, point.x, point.y); break;
    }
}

void KSASoundPanel::OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    ForwardPointer(window, Pointer::Move, key, x, y);
}

void KSASoundPanel::OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    ForwardPointer(window, Pointer::Down, key, x, y);
}

void KSASoundPanel::OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    ForwardPointer(window, Pointer::Up, key, x, y);
}

void KSASoundPanel::OnDragEnter(KWSWindow* window, uint8_t, float, float, KWSClipboard* data, uint32_t allowed,
                                uint32_t* effect)
{
    if (!IsPreview(window)) return;
    if (effect != nullptr) *effect = 0;
    m_draggedClip.Release();
    KOMClipboardManager* clipboard = KOMEditorModule().clipboardManager.Get();
    if ((allowed & kCopyEffect) == 0 || clipboard == nullptr || data == nullptr) return;
    bool own = false;
    if (clipboard->GetPasteContentKind(data, 1, &own) != 1) return;
    KDKPtr<KOSList> objects;
    bool fromFiles = false;
    KDKPtr<KOSString> unplayable;
    if (!clipboard->ReadObjects(data, nullptr, 1, 0, &objects, &fromFiles, &unplayable) || !objects.IsValid() ||
        objects->GetCount() == 0)
        return;
    KOSInterface* first = nullptr; // borrowed
    KDKPtr<KOSEnumeration> items;
    if (!objects->GetEnumeration(&items) || !items->HasMoreElements() || !items->GetNextElement(&first)) return;
    KDKPtr<KOMMultimediaObject> media = KOMQuery<KOMMultimediaObject>(first, IID_KOMMultimediaObject);
    if (!media.IsValid() || media->GetType() != KOM_TYPE_MULTIMEDIA) return;
    KMSMultimediaClip* clip = nullptr; // lent by the object
    if (!media->GetClip(&clip) || clip == nullptr || clip->GetKind() != static_cast<int32_t>(KMS_MEDIA_SOUND)) return;
    KDKPtr<KOSObject> copy;
    if (clip->Clone(&copy) && copy.IsValid()) m_draggedClip = KOMQuery<KMSMultimediaClip>(copy.Get(), IID_KMSMultimediaClip);
}

void KSASoundPanel::OnDragOver(KWSWindow* window, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t* effect)
{
    if (!IsPreview(window) || effect == nullptr) return;
    *effect = m_draggedClip.IsValid() ? kCopyEffect : 0;
}

void KSASoundPanel::OnDragLeave(KWSWindow* window, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t* effect)
{
    if (!IsPreview(window)) return;
    if (effect != nullptr) *effect = 0;
    m_draggedClip.Release();
}

void KSASoundPanel::OnDrop(KWSWindow* window, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t* effect)
{
    if (!IsPreview(window)) return;
    if (effect != nullptr) *effect = 0;
    if (!m_draggedClip.IsValid()) return;
    if (effect != nullptr) *effect = kCopyEffect;
    const KDKPtr<KMSMultimediaClip> clip = m_draggedClip;
    m_draggedClip.Release();
    SetFeatureData(clip.Get());
}

void KSASoundPanel::OnCommand(KWSWindow* window, uint16_t command)
{
    if (command == m_loadId && command != 0xFFFF &&
        (KSAIsSameWindow(window, m_window) || (m_load.IsValid() && KSAIsSameWindow(window, m_load.Get()))))
        LoadSound();
}
