// KSAMarkupWindow: the desktop markup. It shows a one-page document full screen in the editor's
// single-page view over a frozen picture of the monitor (or a document opened instead), forwards
// its hot keys to the editor, and saves the page when the markup ends: back to the opened file,
// or to a new time-stamped file in the markups folder, after which a running gallery is told to
// take the markups in.
//
// Lifetime: reference counted, starting at 1 (the program's); the document manager holds
// another from AddControl until Shutdown removes the control. Everything runs on the program's
// main (window) thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMView.h"
#include "kos/KOSSystem.h"

class KOMObjectFactory;
class KOMSettingsManager;

class KSAMarkupWindow final : public KOMControl, public KDKWindow<KWSWindow> {
public:
    // Builds and shows the markup; `path` (may be null) is a document to show instead of a
    // picture of the desktop. The factories are borrowed for the construction.
    KSAMarkupWindow(KOMObjectFactory* objects, KOMObjectViewFactory* views, KOMSettingsManager* settings,
                    const char16_t* path);
    ~KSAMarkupWindow() override;

    // Saves the markup, takes the window out of its document manager and closes it. Harmless
    // when repeated. The caller then releases its own reference.
    void Shutdown();

    // Saves the markup (see the top), then loads `next` in its place when it is not null.
    void SaveMarkup(const char16_t* next);

    // KOSInterface.
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KOMControl: the editor's close request (0x4003) closes the window; a closed document is
    // saved; the other notifications change nothing here.
    void OnCommandStates(KOM_COMMAND_STATE*, uint32_t) override {}
    bool OnCommand(uint32_t command) override;
    void OnLoadBegin() override {}
    void OnLoadEnd() override {}
    void OnLoadProgress(uint32_t, uint32_t, uint32_t) override {}
    void OnSaveBegin() override {}
    void OnSaveEnd() override {}
    void OnSaveProgress(uint32_t, uint32_t, uint32_t) override {}
    void OnConvertBegin() override {}
    void OnConvertEnd() override {}
    void OnConvertProgress(uint32_t) override {}
    void OnDeviceAttached(KCSDevice*) override {}
    void OnDeviceDetached() override {}
    void OnDeviceConnectionChanged(KCSDevice*) override {}
    void OnDocumentRenamed(KOMDocumentObject*) override {}
    void OnModifiedChanged(bool) override {}
    void OnPageChanged(uint32_t, uint32_t) override {}
    bool QueryHost(const char16_t*, uint32_t, uint32_t, uint32_t*) override { return true; }
    void OnClosed() override { SaveMarkup(nullptr); }

    // Window events.
    void OnCommand(KWSWindow* window, uint16_t id) override;
    void OnFocusChanged(KWSWindow* window) override;
    void OnMenuDestroyed(KWSWindow* window) override;

    // Borrowed: valid while the window lives.
    KWSWindow* Window() const { return m_markupWindow.Get(); }
    KOMDocumentManager* DocumentManager() const { return m_manager.Get(); }

private:
    void BuildCommandMap();
    void AddHotKeysEverywhere(KWSWindow* window);
    void PlayEnterSound(KOMSettingsManager* settings);
    void FreezeDesktop(KOMObjectFactory* objects, const KOSRECT& monitor);
    static void TellGallery();
    // Starts the tools palette when it does not run.
    static void ShowPalette();

    std::atomic<uint32_t> m_refCount{1};
    bool m_shutDown = false;
    KDKPtr<KWSWindow> m_markupWindow;
    KDKPtr<KOMDocumentManager> m_manager;
    KDKPtr<KOMView> m_pageView;
    KDKPtr<KWSWindow> m_pageViewWindow;
    std::map<uint16_t, uint32_t> m_commands;
    uint16_t m_editToolsId = KWS_NO_COMMAND_ID;
    KOS_DATETIME m_startTime{};
    bool m_passingFocus = false;
};
