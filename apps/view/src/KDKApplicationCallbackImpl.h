// The camera view program's application callback: at the start it takes the editor's factories,
// the clipboard manager and the camera manager, builds the camera window and connects it to a
// camera; "CLOSE" and "TOGGLE" from a later start close the window, which ends the program.
#pragma once

#include <cstdint>

#include "KSADocumentCameraWindow.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"

class KDKApplicationCallbackImpl final : public KDKApplicationCallback {
public:
    KDKApplicationCallbackImpl() = default;
    ~KDKApplicationCallbackImpl();
    KDKApplicationCallbackImpl(const KDKApplicationCallbackImpl&) = delete;
    KDKApplicationCallbackImpl& operator=(const KDKApplicationCallbackImpl&) = delete;

    bool OnAppStart(KOS_COMMAND_LINE* arguments) override;
    bool OnAppStop() override;
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override;

    // The window while the program runs; borrowed.
    KSADocumentCameraWindow* Window() const { return m_window; }

private:
    void CleanUp();

    KDKPtr<KOMObjectFactory> m_objects;
    KDKPtr<KOMObjectViewFactory> m_views;
    KDKPtr<KOMClipboardManager> m_clipboard;
    KDKPtr<KDCDocumentCameraManager> m_cameras;
    KSADocumentCameraWindow* m_window = nullptr; // one reference
    bool m_eventManagerStarted = false;
};
