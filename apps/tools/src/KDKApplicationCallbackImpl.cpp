#include "KDKApplicationCallbackImpl.h"

#include <string_view>

#include "KSAToolsIds.h"
#include "KSAToolsWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kom/KOMEditorTypes.h"
#include "kos/KOSDebug.h"
#include "kos/KOSEvent.h"
#include "kos/KOSRoot.h"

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

void LogMissing(const char16_t* text)
{
    if (KDKDebug.IsValid())
        KDKDebug->Log(__FILE__, __LINE__, "KDKApplicationCallbackImpl::OnAppStart", 2, KOS_LOG_DEBUGGER | KOS_LOG_RING,
                      0, nullptr, u"%ls", text);
}

} // namespace

KDKApplicationCallbackImpl::KDKApplicationCallbackImpl() : KDKApplicationCallbackImpl(KSADefaultToolsLinks()) {}

KDKApplicationCallbackImpl::KDKApplicationCallbackImpl(KSA_TOOLS_LINKS links) : m_links(std::move(links)) {}

KDKApplicationCallbackImpl::~KDKApplicationCallbackImpl() { OnAppStop(); }

bool KDKApplicationCallbackImpl::OnAppStart(KOS_COMMAND_LINE*)
{
    KDKEventManager::Startup();
    m_eventManagerStarted = true;
    if (KDKEventFactory.IsValid()) {
        const GUID* types[] = {&KOM_EVENT_TYPE_EDITOR_TOOLS, &KIS_EVENT_TYPE_MANAGER, &KOS_EVENT_TYPE_APPLICATION,
                               &KSA_EVENT_TYPE_COLOR_PICKER};
        for (size_t i = 0; i < 4; ++i) m_eventTypes[i] = KDKEventFactory->GetEventType(types[i]);
    }
    m_tools = RootService<KOMEditorTools>(IID_KOMEditorTools);
    if (!m_tools.IsValid()) {
        LogMissing(u"Unable to get the editor tools");
        OnAppStop();
        return false;
    }
    m_manager = RootService<KISManager>(IID_KISManager);
    if (!m_manager.IsValid()) {
        LogMissing(u"Unable to get the interactive manager");
        OnAppStop();
        return false;
    }
    if (m_links.interactive) m_interactive = m_links.interactive(m_manager.Get());
    m_palette = new KSAToolsWindow(m_tools.Get(), m_interactive.get(), m_links);
    if (m_palette->Window() == nullptr) {
        LogMissing(u"Unable to create the tools window");
        OnAppStop();
        return false;
    }
    return true;
}

bool KDKApplicationCallbackImpl::OnAppStop()
{
    if (m_palette != nullptr) {
        KSAToolsWindow* palette = m_palette;
        m_palette = nullptr;
        palette->Release();
    }
    m_interactive.reset();
    m_manager.Release();
    m_tools.Release();
    if (m_eventManagerStarted) {
        m_eventManagerStarted = false;
        KDKEventManager::Shutdown();
    }
    return true;
}

bool KDKApplicationCallbackImpl::OnAppCommand(KOS_COMMAND_LINE* arguments)
{
    if (arguments == nullptr) return true;
    for (uint32_t i = 0; i < arguments->bracketCount; ++i) {
        const char16_t* command = arguments->bracketArguments[i];
        if (command == nullptr) continue;
        const std::u16string_view word(command);
        if ((word == u"CLOSE" || word == u"TOGGLE") && m_palette != nullptr && m_palette->Window() != nullptr)
            m_palette->Window()->Close();
    }
    return true;
}
