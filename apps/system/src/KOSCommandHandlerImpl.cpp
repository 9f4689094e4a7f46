#include "KOSCommandHandlerImpl.h"

#include <string_view>

#include "KCEObtain.h"
#include "kws/KWSSystemWindow.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr const char16_t* kCommands[] = {u"KOS_SHOW_SETTINGS", u"KOS_SHUTDOWN", u"KOS_APPLICATION"};

std::u16string_view Name(const char16_t* name) { return name != nullptr ? name : u""; }

} // namespace

KOSCommandHandlerImpl::KOSCommandHandlerImpl(KCECommandManager* manager, KOSRoot* root) : m_manager(manager), m_root(root)
{
    if (m_root != nullptr) m_root->AddRef();
    if (m_manager != nullptr) {
        m_manager->AddRef();
        for (const char16_t* command : kCommands) m_manager->RegisterCommand(command, this);
    }
}

KOSCommandHandlerImpl::~KOSCommandHandlerImpl()
{
    if (m_manager != nullptr) {
        for (const char16_t* command : kCommands) m_manager->UnregisterCommand(command);
        m_manager->Release();
    }
    if (m_root != nullptr) m_root->Release();
}

uint32_t KOSCommandHandlerImpl::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

bool KOSCommandHandlerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    AddRef();
    *out = static_cast<KOSInterface*>(this);
    return true;
}

bool KOSCommandHandlerImpl::ShowSettings(KOSRoot* root, const char16_t* page)
{
    KDKPtr<KWSWindowSystem> windows;
    KWSSystemWindow* settings = nullptr;
    if (!KCEObtain(root, IID_KWSWindowSystem, windows) || !windows->GetSystemWindow(&settings) || settings == nullptr)
        return false;
    KDKPtr<KWSSystemWindow> held;
    held.Attach(settings);
    // The settings window is a window with pages: its window face answers as a KWSWindow.
    KDKPtr<KWSWindow> window;
    if (!settings->QueryInterface(&IID_KWSWindow, reinterpret_cast<void**>(&window))) return false;
    KDKPtr<KWSWindow> element;
    if (page != nullptr && (!window->GetElement(page, true, &element) || !element.IsValid())) return false;
    // A page of the window is the one it shows (any other element is only focused).
    if (element.IsValid()) held->ShowPage(element.Get());
    // The vote page is asked for from the vote tool bar, which floats above every window: the
    // window then shows above that bar, so it is top-most too. Asked for from a program's own menu
    // (another page, or none), it is an ordinary window that the program can come in front of again.
    window->SetTopMost(page != nullptr && std::u16string_view(page) == u"PROPERTY_VOTE_SETTINGS_WINDOW");
    window->SetVisible(true);
    window->BringToForeground();
    if (element.IsValid()) element->SetFocus();
    return true;
}

bool KOSCommandHandlerImpl::OnCommand(const char16_t* name, KOSXMLElement* command)
{
    const std::u16string_view which = Name(name);
    if (which == u"KOS_SHOW_SETTINGS") return ShowSettings(m_root, nullptr);
    if (which == u"KOS_SHUTDOWN") {
        KDKPtr<KOSSystem> system;
        return KCEObtain(m_root, IID_KOSSystem, system) && system->RequestShutdown(KOS_SHUTDOWN_REMOVE_INSTANCES);
    }
    if (which != u"KOS_APPLICATION" || command == nullptr) return false;
    KDKPtr<KOSString> systemName;
    KDKPtr<KOSString> commandLine;
    KDKPtr<KOSApplicationManager> applications;
    KDKPtr<KOSApplication> application;
    if (!command->GetAttribute(u"SYSNAME", &systemName) || !systemName.IsValid() ||
        !KCEObtain(m_root, IID_KOSApplicationManager, applications) ||
        !applications->GetApplication(systemName->GetBuffer(), &application) || !application.IsValid())
        return false;
    command->GetAttribute(u"COMMAND_LINE", &commandLine);
    KDKPtr<KOSApplicationInstance> instance;
    application->Launch(commandLine.IsValid() ? commandLine->GetBuffer() : nullptr, &instance);
    return true;
}
