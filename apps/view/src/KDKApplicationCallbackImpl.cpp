#include "KDKApplicationCallbackImpl.h"

#include <string_view>

#include "KSAViewIds.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMTypes.h"
#include "kos/KOSDebug.h"

namespace {

void LogFailure(int line, const char16_t* text)
{
    if (KDKDebug.IsValid())
        KDKDebug->Log("main", line, "KDKApplicationCallbackImpl::OnAppStart", 2, 2, 0, nullptr, u"%ls", text);
}

} // namespace

KDKApplicationCallbackImpl::~KDKApplicationCallbackImpl()
{
    CleanUp();
}

void KDKApplicationCallbackImpl::CleanUp()
{
    if (m_window != nullptr) {
        m_window->Shutdown();
        m_window->Release();
        m_window = nullptr;
    }
    m_objects.Release();
    m_views.Release();
    m_clipboard.Release();
    m_cameras.Release();
    if (m_eventManagerStarted) KDKEventManager::Shutdown();
    m_eventManagerStarted = false;
}

bool KDKApplicationCallbackImpl::OnAppStart(KOS_COMMAND_LINE*)
{
    KDKEventManager::Startup();
    m_eventManagerStarted = true;
    m_objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    if (!m_objects.IsValid()) {
        LogFailure(61, u"Unable to get pointer to the Object Model Factory");
        CleanUp();
        return false;
    }
    m_views = KSARootService<KOMObjectViewFactory>(IID_KOMObjectViewFactory);
    if (!m_views.IsValid()) {
        LogFailure(71, u"Unable to get pointer to the Object View Factory");
        CleanUp();
        return false;
    }
    m_clipboard = KSARootService<KOMClipboardManager>(IID_KOMClipboardManager);
    if (!m_clipboard.IsValid()) {
        LogFailure(80, u"Unable to get pointer to the Clipboard Manager");
        CleanUp();
        return false;
    }
    m_cameras = KSARootService<KDCDocumentCameraManager>(IID_KDCDocumentCameraManager);
    if (!m_cameras.IsValid()) {
        LogFailure(89, u"Unable to get pointer to the Document Camera Manager");
        CleanUp();
        return false;
    }
    KSA_VIEW_SERVICES services;
    services.views = m_views.Get();
    services.objects = m_objects.Get();
    services.clipboard = m_clipboard.Get();
    services.cameras = m_cameras.Get();
    if (KDKEventFactory.IsValid()) {
        services.cameraEventType = KDKEventFactory->GetEventType(&KDC_CAMERA_EVENTS);
        services.objectModelEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_OBJECT_MODEL);
        services.documentEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_DOCUMENT);
    }
    m_window = new KSADocumentCameraWindow(services);
    if (!m_window->IsValid()) {
        LogFailure(109, u"Unable to start view application");
        CleanUp();
        return false;
    }
    m_window->ConnectCamera();
    return true;
}

bool KDKApplicationCallbackImpl::OnAppStop()
{
    CleanUp();
    return true;
}

bool KDKApplicationCallbackImpl::OnAppCommand(KOS_COMMAND_LINE* arguments)
{
    if (arguments == nullptr || m_window == nullptr) return true;
    // The commands come in angle brackets ("<TOGGLE>"); the test is exact, small letters do nothing.
    for (uint32_t i = 0; i < arguments->bracketCount; ++i) {
        const char16_t* argument = arguments->bracketArguments[i];
        if (argument == nullptr) continue;
        const std::u16string_view text(argument);
        if ((text == u"CLOSE" || text == u"TOGGLE") && m_window->MainWindow() != nullptr) m_window->MainWindow()->Close();
    }
    return true;
}
