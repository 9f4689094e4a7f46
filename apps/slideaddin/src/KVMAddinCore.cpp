#include "KVMAddinCore.h"

#include <dlfcn.h>

#include <clocale>
#include <utility>
#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSSystem.h"
#include "kvm/KVMVoteView.h"
#include "kws/KWSSystemWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"

namespace {

constexpr char16_t kWindowClass[] = u"VotePowerPointWindowClass";
constexpr kpl::UINT kByteAlignWindow = 0x2000;
// The window event type.
KOS_DEFINE_ID(kWindowEventType, "{CC2140E6-0059-4473-A7FA-7E8DA27F73B3}");

// Core notifications the add-in acts on.
constexpr uintptr_t kStartBegins = 0, kBeforeServicesStop = 5, kStopFinished = 11;

} // namespace

bool KOSRequired::Query(const GUID* id, void** out)
{
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KCECommandManager || *id == IID_KOSInterface) *out = static_cast<KCECommandManager*>(&m_commands);
    else if (*id == IID_KCEFileTypeManager) *out = static_cast<KCEFileTypeManager*>(&m_fileTypes);
    return *out != nullptr;
}

bool KVMHostThreadQueue::Create()
{
    if (m_window != nullptr) return true;
    kpl::WNDCLASS windowClass{};
    windowClass.style = kByteAlignWindow;
    windowClass.lpfnWndProc = &KVMHostThreadQueue::WindowProc;
    windowClass.lpszClassName = kWindowClass;
    kpl::RegisterClass(&windowClass); // already registered by an earlier connection: fine
    m_window = kpl::CreateWindowEx(0, kWindowClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (m_window == nullptr) return false;
    kpl::SetWindowLongPtr(m_window, kpl::GWLP_USERDATA, reinterpret_cast<kpl::LONG_PTR>(this));
    return true;
}

void KVMHostThreadQueue::Destroy()
{
    if (m_window == nullptr) return;
    kpl::DestroyWindow(m_window);
    m_window = nullptr;
    kpl::UnregisterClass(kWindowClass, nullptr);
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.clear();
    m_posted.clear();
}

bool KVMHostThreadQueue::Run(Function function, void* argument)
{
    if (m_window == nullptr || function == nullptr) return false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back({function, argument});
    }
    kpl::SendMessage(m_window, kRunMessage, 0, 0);
    return true;
}

bool KVMHostThreadQueue::Post(std::function<void()> work)
{
    if (m_window == nullptr || !work) return false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_posted.push_back(std::move(work));
    }
    return kpl::PostMessage(m_window, kPostMessage, 0, 0);
}

void KVMHostThreadQueue::RunQueued()
{
    for (;;) {
        Call call{};
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_calls.empty()) break;
            call = m_calls.front();
            m_calls.pop_front();
        }
        call.function(call.argument);
    }
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_posted.empty()) return;
            work = std::move(m_posted.front());
            m_posted.pop_front();
        }
        work();
    }
}

kpl::LRESULT KVMHostThreadQueue::WindowProc(kpl::HWND window, kpl::UINT message, kpl::WPARAM wParam,
                                            kpl::LPARAM lParam)
{
    if (message != kRunMessage && message != kPostMessage) return kpl::DefWindowProc(window, message, wParam, lParam);
    // Both words of the message are ignored: only queued calls run.
    auto* queue = reinterpret_cast<KVMHostThreadQueue*>(kpl::GetWindowLongPtr(window, kpl::GWLP_USERDATA));
    if (queue != nullptr) queue->RunQueued();
    return 0;
}

bool KVMAddinCore::Start(const std::string& installFolder, KVMHostThreadQueue* queue)
{
    if (m_started) return true;
    if (installFolder.empty()) return false;
    m_queue = queue;
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");

    const std::string path = installFolder + (installFolder.back() == '/' ? "" : "/") + "libkavracore.so";
    m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr) return false;
    auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(m_library, "CreateCore"));
    if (create == nullptr) {
        dlclose(m_library);
        m_library = nullptr;
        return false;
    }
    m_required = new KOSRequired();
    m_core = create(2);
    if (m_core == nullptr) return false;
    const GUID wanted[] = {IID_KWSWindowFactory, IID_KWSWindowManager, IID_KWSSystemWindow,
                           IID_KGSGraphicsFactory, IID_KGSGraphicsManager, IID_KVMVoteViewFactory};
    // A core that did not start shows in the connection below.
    m_core->Start(KOS_START_SERVICES, &KVMAddinCore::Callback, this, wanted, 6);
    if (m_root == nullptr || !KDKConnectCore(m_root, u"slideaddin.krf")) return false;
    m_sdkConnected = true;
    KDKConnectWindowSystem();
    KDKConnectGraphics();
    m_windowsConnected = true;
    if (KDKEventFactory.IsValid()) m_windowEventType = KDKEventFactory->GetEventType(&kWindowEventType);
    m_started = true;
    return true;
}

void KVMAddinCore::Stop()
{
    if (m_windowsConnected) {
        KDKDisconnectGraphics();
        KDKDisconnectWindowSystem();
        m_windowsConnected = false;
    }
    if (m_sdkConnected) {
        KDKDisconnectCore();
        m_sdkConnected = false;
    }
    if (m_core != nullptr) {
        m_core->Stop();
        m_core->Release();
        m_core = nullptr;
    }
    delete m_required;
    m_required = nullptr;
    if (m_library != nullptr) {
        dlclose(m_library);
        m_library = nullptr;
    }
    m_started = false;
    m_queue = nullptr;
}

bool KVMAddinCore::Callback(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    auto* self = static_cast<KVMAddinCore*>(context);
    if (self == nullptr || message == nullptr) return true;
    if (kind == KOS_APP_KIND_CORE_NOTIFICATION) {
        self->OnNotification(static_cast<uint32_t>(message->code));
    } else if (kind == KOS_APP_KIND_APPLICATION_MESSAGE) {
        auto function = reinterpret_cast<KVMHostThreadQueue::Function>(message->code);
        void* argument = reinterpret_cast<void*>(message->word1);
        if (self->m_queue == nullptr || !self->m_queue->Run(function, argument)) {
            if (function != nullptr) function(argument);
        }
    }
    return true;
}

void KVMAddinCore::OnNotification(uint32_t code)
{
    switch (code) {
    case kStartBegins: {
        KOSRoot* object = m_core != nullptr ? m_core->GetRoot() : nullptr;
        if (object == nullptr) return;
        object->QueryInterface(&IID_KOSRoot, reinterpret_cast<void**>(&m_root));
        object->Release();
        if (m_root == nullptr || m_required == nullptr) return;
        m_root->RegisterService(&IID_KCEFileTypeManager, m_required->FileTypes());
        m_root->RegisterService(&IID_KCECommandManager, m_required->Commands());
        break;
    }
    case kBeforeServicesStop: {
        KOSInterface* object = nullptr;
        KOSSystem* system = nullptr;
        if (m_root != nullptr && m_root->GetService(&IID_KOSSystem, &object) && object != nullptr) {
            object->QueryInterface(&IID_KOSSystem, reinterpret_cast<void**>(&system));
            object->Release();
        }
        if (system != nullptr) {
            system->RequestShutdown(0);
            system->Release();
        }
        break;
    }
    case kStopFinished:
        if (m_root != nullptr) {
            m_root->UnregisterService(&IID_KCEFileTypeManager);
            m_root->UnregisterService(&IID_KCECommandManager);
            m_root->Release();
            m_root = nullptr;
        }
        break;
    default: break;
    }
}
