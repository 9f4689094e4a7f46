#include "KCESystemApplication.h"

#include <string_view>

#include "KCEObtain.h"

#include "kce/KCESystemIds.h"
#include "kcm/KCMComponentManager.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kos/KOSApplication.h"
#include "kpl/format.h"
#include "kpl/handle.h"
#include "kpl/process.h"
#include "kpl/window.h"

namespace {

// Core notifications (kind 0) and application messages (kind 2) the program acts on.
constexpr uintptr_t kStart = 0;
constexpr uintptr_t kStopping = 1;
constexpr uintptr_t kModulesLoaded = 6;
constexpr uintptr_t kModulesUnloaded = 7;
constexpr uintptr_t kStarted = 10;
constexpr uintptr_t kStopped = 11;
constexpr uintptr_t kApplicationRuns = 0;
constexpr uintptr_t kCommandLine = 2;
constexpr uintptr_t kInstall = 3;

constexpr char16_t kApplicationWindowClass[] = u"TarnelWindowClass";
constexpr size_t kMaxStepText = 256;

std::u16string Text(KOSString* text) { return text != nullptr ? std::u16string(text->GetBuffer(), text->GetLength()) : u""; }

// Runs `work` on the main thread through the system object, waiting for it.
template <class F>
bool OnMainThread(KOSSystem* system, F work)
{
    if (system == nullptr) return false;
    return system->SendApplicationMessage(
        [](void* argument) {
            (*static_cast<F*>(argument))();
            return true;
        },
        &work);
}

} // namespace

KCESystemApplication::KCESystemApplication(KOSCore* core, std::string programFolder)
    : m_core(core), m_programFolder(std::move(programFolder))
{
}

bool KCESystemApplication::Dispatch(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    auto* application = static_cast<KCESystemApplication*>(context);
    if (application == nullptr || message == nullptr) return true;
    application->Handle(kind, message);
    application->Hook(kind, message);
    return true;
}

void KCESystemApplication::Handle(uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    const uintptr_t code = message->code;
    if (kind == KOS_APP_KIND_CORE_NOTIFICATION) {
        switch (code) {
        case kStart: Start(); break;
        case kModulesLoaded:
            // Without services a silent run would hold the instance lock with no bus, and every
            // client would start the program again and again: it hosts the bus all the same.
            if (Silent() && !Install() && m_core != nullptr) {
                m_core->StartServices();
                m_servicesStarted = true;
            }
            break;
        case kStarted: Started(); break;
        case kStopping: Stopping(); break;
        case kModulesUnloaded: ModulesUnloaded(); break;
        case kStopped: Stopped(); break;
        default: break;
        }
    } else if (kind == KOS_APP_KIND_APPLICATION_EVENT) {
        if (code == kApplicationRuns || code == kCommandLine) CommandLine(reinterpret_cast<KOS_COMMAND_LINE*>(message->word3));
        else if (code == kInstall) SetupPass();
    }
}

void KCESystemApplication::Hook(uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_CORE_NOTIFICATION) return;
    if (message->code == kStarted && !Install()) SetReadyFlag();
    // The runtime libraries of the install run's check are part of the system here.
    if (message->code == KOS_APP_NOTIFY_SHUTDOWN && message->word1 != 0) StartRestartProgram();
}

void KCESystemApplication::Start()
{
    m_startFlags = m_core != nullptr ? m_core->GetStartFlags() : 0;
    if (m_core != nullptr) {
        KOSRoot* object = m_core->GetRoot();
        if (object != nullptr) {
            object->QueryInterface(&IID_KOSRoot, reinterpret_cast<void**>(&m_root));
            object->Release();
        }
    }
    KCEObtain(m_root.Get(), IID_KOSObjectFactory, m_objects);
    KCEObtain(m_root.Get(), IID_KOSIOFactory, m_io);
    KDKPtr<KOSResourceFactory> resources;
    KDKPtr<KOSResourceProperty> property;
    if (KCEObtain(m_root.Get(), IID_KOSResourceFactory, resources) &&
        resources->OpenResource(u"app_applet.krf", u"resource.xml", &m_resources) &&
        m_resources->GetProperty(KOS_RESOURCE_STRINGTABLE, &property) && property.IsValid())
        property->QueryInterface(&IID_KOSStringTable, reinterpret_cast<void**>(&m_strings));
    KCEObtain(m_root.Get(), IID_KOSSystem, m_system);
    KCEObtain(m_root.Get(), IID_KOSDebug, m_debug);
    if (!m_root.IsValid()) return;

    m_fileTypes.Attach(new KCEFileTypeManagerImpl(m_root.Get()));
    m_root->RegisterService(&IID_KCEFileTypeManager, m_fileTypes.Get());
    // It claims "kos" with the file-type manager, which must be registered first.
    m_commands.Attach(new KCECommandManagerImpl(m_root.Get()));
    m_root->RegisterService(&IID_KCECommandManager, static_cast<KCECommandManager*>(m_commands.Get()));
    m_handler.Attach(new KOSCommandHandlerImpl(m_commands.Get(), m_root.Get()));
    if (!Silent()) {
        KDKPtr<KOSSystem> system = m_system;
        m_setup.Attach(new KCESetupManagerImpl(m_strings.Get(), [system](KOSApplicationFunction function, void* argument) {
            return system.IsValid() && system->SendApplicationMessage(function, argument);
        }));
        m_root->RegisterService(&IID_KCESetupManager, m_setup.Get());
    }
}

void KCESystemApplication::Started()
{
    if (m_setup.IsValid()) {
        m_setup->SetFinished();
        m_setup->EndStep(-1);
    }
    if (!Install() && !Silent())
        OnMainThread(m_system.Get(), [this] {
            ShowMenu();
            CheckForUpdatesAtStart();
        });
}

void KCESystemApplication::CheckForUpdatesAtStart()
{
    // Only with the window system, and only when the update check is set to run daily.
    KDKPtr<KCMComponentManager> components;
    if (!KDKWindowFactory.IsValid() || !KCEObtain(m_root.Get(), IID_KCMComponentManager, components)) return;
    if (components->GetUpdateFrequency() == 5) components->CheckForUpdates();
}

void KCESystemApplication::ShowMenu()
{
    // The menu and the page work through the SDK, connected to the program's own package.
    m_sdkConnected = true;
    if (!KDKConnectCore(m_root.Get(), u"app_applet.krf") || !KDKConnectGraphics() || !KDKConnectWindowSystem()) return;
    m_menu = std::make_unique<KOSSystemMenuEventListener>();
    // Without them the program runs on with neither icon nor menu nor page.
    if (!m_menu->IsSetUp()) m_menu.reset();
}

void KCESystemApplication::HideMenu()
{
    m_menu.reset();
    if (!m_sdkConnected) return;
    KDKDisconnectWindowSystem();
    KDKDisconnectGraphics();
    KDKDisconnectCore();
    m_sdkConnected = false;
}

void KCESystemApplication::Stopping()
{
    if (m_sdkConnected) OnMainThread(m_system.Get(), [this] { HideMenu(); });
    if (m_servicesStarted && m_core != nullptr) {
        m_core->StopServices();
        m_servicesStarted = false;
    }
}

void KCESystemApplication::ModulesUnloaded()
{
    if (!m_setup.IsValid()) return;
    KCESetupManagerImpl* setup = m_setup.Get();
    OnMainThread(m_system.Get(), [setup] { setup->HideProgress(); });
    if (m_root.IsValid()) m_root->UnregisterService(&IID_KCESetupManager);
    m_setup.Release();
}

void KCESystemApplication::Stopped()
{
    m_handler.Release(); // unregisters its commands
    if (m_root.IsValid()) {
        m_root->UnregisterService(&IID_KCEFileTypeManager);
        m_root->UnregisterService(&IID_KCECommandManager);
        if (m_setup.IsValid()) m_root->UnregisterService(&IID_KCESetupManager);
    }
    m_fileTypes.Release();
    m_commands.Release();
    m_setup.Release();
    m_system.Release();
    m_debug.Release();
    m_strings.Release();
    m_resources.Release();
    m_io.Release();
    m_objects.Release();
    m_root.Release();
}

void KCESystemApplication::CommandLine(KOS_COMMAND_LINE* line)
{
    if (line == nullptr || !m_fileTypes.IsValid()) return;
    for (uint32_t i = 0; i < line->argumentCount; ++i) m_fileTypes->OpenFile(line->arguments[i]);
    for (uint32_t i = 0; i < line->bracketCount; ++i) {
        const std::u16string_view command = line->bracketArguments[i];
        // "SETTINGS", one separator and a page name.
        if (command.find(u"SETTINGS") == std::u16string_view::npos || command.size() <= 9) continue;
        const std::u16string page(command.substr(9));
        OnMainThread(m_system.Get(), [this, &page] { KOSCommandHandlerImpl::ShowSettings(m_root.Get(), page.c_str()); });
    }
}

void KCESystemApplication::SetupPass()
{
    KDKPtr<KOSApplicationManager> applications;
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> items;
    if (!KCEObtain(m_root.Get(), IID_KOSApplicationManager, applications) || !applications->GetApplications(&list, 1) ||
        !list.IsValid() || !list->GetEnumeration(&items))
        return;
    const std::u16string commandLine = Silent() ? u"-install -silent" : u"-install";
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KOSApplication> application;
        if (!items->GetNextElement(&item) || item == nullptr ||
            !item->QueryInterface(&IID_KOSApplication, reinterpret_cast<void**>(&application)))
            continue;
        KDKPtr<KOSString> systemName;
        KDKPtr<KOSString> supportsSetup;
        if ((application->GetFlags() & KOS_APPLICATION_SYSINSTANCE) == 0 || !application->GetSystemName(&systemName))
            continue;
        const std::u16string name = Text(systemName.Get());
        if (name == SYSTEM_APP_ID || name == SETTINGS_APP_ID) continue;
        if (!application->GetAttribute(u"SUPPORTS_SETUP", &supportsSetup) || Text(supportsSetup.Get()) != u"yes") continue;

        int32_t step = -1;
        if (m_setup.IsValid()) {
            KDKPtr<KOSString> displayName;
            application->GetName(&displayName);
            const char16_t* format = m_strings.IsValid() ? m_strings->GetString(u"STR_SETUP_APPLICATION_FORMAT") : nullptr;
            std::u16string text =
                kpl::Format(format != nullptr ? format : u"%ls", Text(displayName.Get()).c_str());
            if (text.size() > kMaxStepText - 1) text.resize(kMaxStepText - 1);
            step = m_setup->BeginStep(text.c_str());
        }
        KDKPtr<KOSApplicationInstance> instance;
        if (application->Launch(commandLine.c_str(), &instance) && instance.IsValid()) instance->WaitForExit(0);
        if (step != -1) m_setup->EndStep(step);
    }
}

void KCESystemApplication::SetReadyFlag()
{
    // The program's own application window: the one titled with its application id (every
    // program of the process's kind has a window of that class).
    OnMainThread(m_system.Get(), [] {
        struct Search {
            kpl::DWORD process;
            kpl::HWND found;
        } search{kpl::GetCurrentProcessId(), nullptr};
        kpl::EnumWindows(
            [](kpl::HWND window, kpl::LPARAM argument) -> kpl::BOOL {
                auto* search = reinterpret_cast<Search*>(argument);
                kpl::DWORD process = 0;
                kpl::GetWindowThreadProcessId(window, &process);
                char16_t text[64] = {};
                if (process != search->process || kpl::GetClassName(window, text, 64) <= 0 ||
                    std::u16string_view(text) != kApplicationWindowClass || kpl::GetWindowText(window, text, 64) <= 0 ||
                    std::u16string_view(text) != SYSTEM_APP_ID)
                    return 1;
                search->found = window;
                return 0;
            },
            reinterpret_cast<kpl::LPARAM>(&search));
        if (search.found != nullptr)
            kpl::SetWindowLongPtr(search.found, kpl::GWLP_USERDATA,
                                  kpl::GetWindowLongPtr(search.found, kpl::GWLP_USERDATA) | kReadyFlag);
    });
}

void KCESystemApplication::StartRestartProgram()
{
    // Started and not awaited: the restart program waits for this one to end.
    std::vector<std::string> arguments;
    if (Silent()) arguments.emplace_back("-silent");
    kpl::HANDLE process = kpl::SpawnProcess(m_programFolder + "/restart", arguments);
    if (process != nullptr) kpl::CloseHandle(process);
}
