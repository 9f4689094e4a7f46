#include "KDKApplicationCallbackImpl.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "KSAHookLibrary.h"
#include "KSAWritingPadWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kos/KOSDebug.h"
#include "kos/KOSCollections.h"
#include "kos/KOSRoot.h"
#include "kos/KOSSystem.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

#include "KSAOnScreenKeyboard.h"
#include "KSATextTyper.h"

namespace {

// The root's service `id` as T (one reference), or null.
template <class T>
KDKPtr<T> RootService(const GUID& id)
{
    KDKPtr<T> service;
    KOSInterface* object = nullptr;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &object) && object != nullptr) {
        if (!object->QueryInterface(&id, reinterpret_cast<void**>(&service))) service.Release();
        object->Release();
    }
    return service;
}

bool HandwritingRecognizerAvailable()
{
    KDKPtr<KOMInkRecognitionManager> manager = RootService<KOMInkRecognitionManager>(IID_KOMInkRecognitionManager);
    KDKPtr<KOSList> recognizers;
    return manager.IsValid() && manager->GetRecognizers(0, &recognizers, 0) && recognizers.IsValid() &&
           recognizers->GetCount() > 0;
}

// Whether the desktop session's message bus can be found, as its clients look for it: named in
// the environment, or the user's bus in the runtime folder.
bool SessionBusFound()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    return runtime != nullptr && *runtime != '\0' && stat((std::string(runtime) + "/bus").c_str(), &info) == 0 &&
           S_ISSOCK(info.st_mode);
}

void ShowKeyboardError(KWSWindow* owner, KSA_KEYBOARD_FAILURE why)
{
    if (!KDKWindowFactory.IsValid()) return;
    const char16_t* title = KDKGetString(u"STR_KEYBOARD");
    const char16_t* text = KDKGetString(why == KSA_KEYBOARD_FAILURE::NotStarted ? u"STR_KEYBOARD_ERROR"
                                        : SessionBusFound()                     ? u"STR_KEYBOARD_ENDED"
                                                                                : u"STR_KEYBOARD_NO_SESSION_BUS");
    KDKPtr<KWSMessageWindow> box;
    if (KDKWindowFactory->CreateMessageWindow(title != nullptr ? title : u"", text != nullptr ? text : u"",
                                              KWS_MESSAGE_OK, &box) &&
        box.IsValid())
        box->DoModal(owner);
}

} // namespace

KSA_SCRIBEPAD_LINKS KSADefaultScribepadLinks()
{
    auto keyboard = std::make_shared<KSAOnScreenKeyboard>();
    auto typer = std::make_shared<KSATextTyper>();
    KSA_SCRIBEPAD_LINKS links;
    links.findKeyboard = [keyboard] { return keyboard->Find(); };
    links.startKeyboard = [keyboard] { return keyboard->Start(); };
    links.keyboardStartFailed = [keyboard] { return keyboard->StartFailed(); };
    links.closeKeyboard = [keyboard](uint32_t window) { keyboard->Close(window); };
    links.endKeyboard = [keyboard] { keyboard->End(); };
    links.recognizerAvailable = HandwritingRecognizerAvailable;
    links.keyboardError = ShowKeyboardError;
    links.showHelp = KDKShowHelp;
    links.requestShutdown = [] {
        if (KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
    };
    links.isShuttingDown = [] { return KDKSystem.IsValid() && KDKSystem->IsShuttingDown(); };
    links.typeText = [typer](std::u16string_view text, bool lineFeedAsSpace) { typer->Type(text, lineFeedAsSpace); };
    links.recognizeStrokes = KSARecognizeStrokes;
    return links;
}

KDKApplicationCallbackImpl::KDKApplicationCallbackImpl() : KDKApplicationCallbackImpl(KSADefaultScribepadLinks()) {}

KDKApplicationCallbackImpl::KDKApplicationCallbackImpl(KSA_SCRIBEPAD_LINKS links) : m_links(std::move(links)) {}

KDKApplicationCallbackImpl::~KDKApplicationCallbackImpl() { OnAppStop(); }

bool KDKApplicationCallbackImpl::OnAppStart(KOS_COMMAND_LINE*)
{
    m_factory = RootService<KOMObjectFactory>(IID_KOMObjectFactory);
    if (!m_factory.IsValid()) {
        if (KDKDebug.IsValid())
            KDKDebug->Log(__FILE__, __LINE__, "KDKApplicationCallbackImpl::OnAppStart", 2,
                          KOS_LOG_DEBUGGER | KOS_LOG_RING, 0, nullptr, u"%ls", u"Unable to get the object factory");
        return false;
    }
    KDKEventManager::Startup();
    m_eventManagerStarted = true;
    KSAHookLibrary::Instance().Load(KSAHookLibrary::InstalledPath());
    m_pad = std::make_unique<KSAWritingPadWindow>(m_links);
    return true;
}

bool KDKApplicationCallbackImpl::OnAppStop()
{
    m_pad.reset();
    KSAHookLibrary::Instance().Free();
    m_factory.Release();
    if (m_eventManagerStarted) {
        m_eventManagerStarted = false;
        KDKEventManager::Shutdown();
    }
    return true;
}

// "TOGGLE" acts as a click on the tray icon of the current mode.
bool KDKApplicationCallbackImpl::OnAppCommand(KOS_COMMAND_LINE* arguments)
{
    if (arguments == nullptr) return true;
    for (uint32_t i = 0; i < arguments->bracketCount; ++i) {
        const char16_t* command = arguments->bracketArguments[i];
        if (command == nullptr || std::u16string_view(command) != u"TOGGLE") continue;
        if (m_pad != nullptr && m_pad->Tray() != nullptr && KDKWindowSystem.IsValid())
            KDKWindowSystem->PostCommand(m_pad->Tray(), m_pad->CurrentMode());
    }
    return true;
}
