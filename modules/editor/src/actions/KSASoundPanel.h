// KSASoundPanel: the panel of the "AUDIO" feature: a load button and a preview in which one
// multimedia player shows the chosen sound with its own controls. The sound comes from a file of
// a playable audio type, or from a dragged multimedia object holding an audio clip; the panel
// hands the clip itself (not its path) to the dialog.
//
// GUI thread only. The player's events come from the multimedia module's threads through the
// panel's event manager, which replays them on the GUI thread.
#pragma once

#include <cstdint>

#include "KSAFeaturePanel.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMContainers.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSDialogWindow.h"

class KSASoundPanel final : public KSAFeaturePanel, public KDKWindow<KWSDialogWindow> {
public:
    KSASoundPanel(KWSWindow* parent, KOMDocumentObject* document);

    KWSWindow* GetWindow() override { return m_window; }
    // `data` is an audio clip or null; a clip the player cannot open leaves the panel empty.
    void SetFeatureData(KOSObject* data) override;
    bool GetFeatureData(KOSObject** out) override;

    // Fits the player into the preview, centred, keeping its proportions; false without a clip.
    bool PlacePreview();
    // Asks for a sound file and loads it, or explains why it cannot.
    void LoadSound();

    void OnEvent(KOSEvent* event) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnDragEnter(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                     uint32_t* effect) override;
    void OnDragOver(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                    uint32_t* effect) override;
    void OnDragLeave(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                     uint32_t* effect) override;
    void OnDrop(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                uint32_t* effect) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    friend struct KSASoundPanelTestPeer;
    ~KSASoundPanel() override;

    enum class Pointer { Move, Down, Up };
    void ForwardPointer(KWSWindow* window, Pointer kind, uint8_t key, float x, float y);
    bool IsPreview(KWSWindow* window) const;
    void RedrawPreviewRect(uint32_t flags);

    KDKPtr<KDKEventManager> m_events;
    KDKPtr<KOMDocumentObject> m_document;
    KDKPtr<KMSMultimediaClip> m_clip;
    KDKPtr<KMSMultimediaPlayer> m_player;
    KDKPtr<KWSWindow> m_preview;
    KDKPtr<KWSWindow> m_load;
    uint16_t m_loadId = 0xFFFF;
    KOSRECT m_previewRect{};
    KDKPtr<KOSTransform> m_previewTransform;
    KDKPtr<KMSMultimediaClip> m_draggedClip;
    uint32_t m_multimediaType = 0;
};
