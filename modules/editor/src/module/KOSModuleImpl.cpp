#include "KOSModuleImpl.h"

#include <new>

#include "KOMEditorGlobals.h"
#include "clipboard/KOMClipboardManagerImpl.h"
#include "KOMCursorManager.h"
#include "KOMDeviceManagerImpl.h"
#include "KOMTextEditorImpl.h"
#include "KOMObjectViewFactoryImpl.h"
#include "KOMEditorToolsImpl.h"
#include "KOMMessageManagerImpl.h"
#include "KOMSettingsManagerImpl.h"
#include "KOMWindowManagerImpl.h"
#include "KSARecoveryManagerImpl.h"
#include "kdk/KDKEventManager.h"
#include "kic/KICActivityWizard.h"
#include "kom/KOMObjectFactory.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

// Graphics and window systems required; multimedia, help and devices attached when present.
constexpr uint32_t kSystemFlags = 0x1C001F;

template <class T>
void Obtain(KDKPtr<T>& pointer, const GUID& id)
{
    pointer.Release();
    KDKPtr<KOSInterface> service;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&pointer));
}

// Unregisters `id` only while the root holds this very object under it, then releases it.
template <class T>
void UnregisterAndRelease(KDKPtr<T>& pointer, const GUID& id)
{
    if (!pointer.IsValid()) return;
    KDKPtr<KOSInterface> held;
    KDKPtr<KOSInterface> mine;
    pointer->QueryInterface(&IID_KOSInterface, reinterpret_cast<void**>(&mine));
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &held) && held.Get() == mine.Get())
        KDKRoot->UnregisterService(&id);
    pointer.Release();
}

template <class T>
bool Register(const KDKPtr<T>& pointer, const GUID& id)
{
    return !pointer.IsValid() || KDKRoot->RegisterService(&id, pointer.Get());
}

KDKPtr<KCECommandManager> CommandManager()
{
    KDKPtr<KCECommandManager> manager;
    Obtain(manager, IID_KCECommandManager);
    return manager;
}

} // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, kSystemFlags);
    m_systemProcess = KDKRoot.IsValid() && (KDKRoot->GetFlags() & KOS_CORE_SYSTEM_PROCESS) != 0;
}

KOSModuleImpl::~KOSModuleImpl() { m_commands.Clear(); }

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Object View", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains support for object views.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKModule::GetRequiredInterfaces(out)) return false;
    if (!m_systemProcess) {
        KDKAppendInterfaceId(*out, IID_KOMObjectFactory);
        KDKAppendInterfaceId(*out, IID_KOMSerializerManager);
        KDKAppendInterfaceId(*out, IID_KOMInkRecognitionManager);
    }
    KDKAppendInterfaceId(*out, IID_KICActivityWizardFactory);
    return true;
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKModule::GetOptionalInterfaces(out)) return false;
    if (m_systemProcess) {
        KDKAppendInterfaceId(*out, IID_KOMObjectFactory);
        KDKAppendInterfaceId(*out, IID_KOMSerializerManager);
        KDKAppendInterfaceId(*out, IID_KOMInkRecognitionManager);
    }
    return true;
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !CreateInterfaceList(out)) return false;
    for (const GUID* id : {&IID_KOMObjectViewFactory, &IID_KOMSettingsManager, &IID_KOMEditorTools,
                           &IID_KOMClipboardManager, &IID_KOMDeviceManager, &IID_KOMWindowManager})
        KDKAppendInterfaceId(*out, *id);
    return true;
}

bool KOSModuleImpl::CreateObjects()
{
    KOMEditorState& state = KOMEditorModule();
    state.settingsManager.Attach(KOMSettingsManagerImpl::Create());
    state.deviceManager.Attach(KOMDeviceManagerImpl::Create());
    state.windowManager.Attach(KOMWindowManagerImpl::Create());
    state.editorTools.Attach(KOMEditorToolsImpl::Create());
    if (!state.settingsManager.IsValid() || !state.deviceManager.IsValid() || !state.windowManager.IsValid() ||
        !state.editorTools.IsValid())
        return false;
    if (!state.objectFactory.IsValid() || !KDKWindowSystem.IsValid() || !KDKWindowFactory.IsValid()) return true;

    state.editorObjectType = state.objectFactory->RegisterObjectType(&KOM_EDITOR_OBJECT_TYPE_ID);
    state.namedIds[0] = state.objectFactory->RegisterNamedId(&KOM_EDITOR_NAMED_ID_1);
    state.namedIds[1] = state.objectFactory->RegisterNamedId(&KOM_EDITOR_NAMED_ID_2);
    state.windowCommandIds[0] = KDKWindowSystem->AllocateCommandID();
    state.windowCommandIds[1] = KDKWindowSystem->AllocateCommandID();
    state.clipboardFormat = KDKWindowFactory->RegisterClipboardFormat(&KOM_EDITOR_CLIPBOARD_FORMAT_ID);
    state.clipboardManager.Attach(new (std::nothrow) KOMClipboardManagerImpl());
    state.viewFactory.Attach(new (std::nothrow) KOMObjectViewFactoryImpl());
    state.textEditor.Attach(KOMTextEditorImpl::Create());
    state.cursorManager.Attach(KOMCursorManager::Create());
    state.recoveryManager.Attach(KSARecoveryManagerImpl::Create());
    return state.clipboardManager.IsValid() && state.viewFactory.IsValid() && state.textEditor.IsValid() &&
           state.cursorManager.IsValid() && state.recoveryManager.IsValid();
}

bool KOSModuleImpl::RegisterServices()
{
    KOMEditorState& state = KOMEditorModule();
    return Register(state.viewFactory, IID_KOMObjectViewFactory) &&
           Register(state.clipboardManager, IID_KOMClipboardManager) &&
           Register(state.settingsManager, IID_KOMSettingsManager) &&
           Register(state.deviceManager, IID_KOMDeviceManager) &&
           Register(state.windowManager, IID_KOMWindowManager) && Register(state.editorTools, IID_KOMEditorTools);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(u"canvasedit.krf")) return false;
    KOMEditorState& state = KOMEditorModule();
    KOMResolveEditorEventTypes();
    Obtain(state.objectFactory, IID_KOMObjectFactory);
    Obtain(state.serializerManager, IID_KOMSerializerManager);
    Obtain(state.recognitionManager, IID_KOMInkRecognitionManager);
    // The wizard's factory answers no query for its own id: the registered object is the factory.
    state.activityWizardFactory.Attach(KICRootActivityWizardFactory(KDKRoot.Get()));
    m_commands.Fill();

    bool ok = m_systemProcess || (state.objectFactory.IsValid() && state.serializerManager.IsValid() &&
                                  state.recognitionManager.IsValid() && KDKWindowSystem.IsValid() &&
                                  KDKWindowFactory.IsValid());
    ok = ok && CreateObjects() && RegisterServices();
    if (ok) {
        if (KDKPtr<KCECommandManager> commands = CommandManager(); commands.IsValid()) {
            m_changeToolRegistered = commands->RegisterCommand(KOM_CHANGE_TOOL_NAME, this);
            m_sendCommandRegistered = m_changeToolRegistered && commands->RegisterCommand(KOM_SEND_COMMAND_NAME, this);
            ok = m_sendCommandRegistered;
        }
    }
    if (!ok) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    KOMEditorState& state = KOMEditorModule();
    if (state.textEditor.IsValid()) state.textEditor->DestroyTextToolBar();
    UnregisterAndRelease(state.viewFactory, IID_KOMObjectViewFactory);
    UnregisterAndRelease(state.clipboardManager, IID_KOMClipboardManager);
    state.cursorManager.Release();
    UnregisterAndRelease(state.settingsManager, IID_KOMSettingsManager);
    UnregisterAndRelease(state.deviceManager, IID_KOMDeviceManager);
    UnregisterAndRelease(state.windowManager, IID_KOMWindowManager);
    state.recoveryManager.Release();
    UnregisterAndRelease(state.editorTools, IID_KOMEditorTools);
    // Only the names this module holds: a name the manager refused belongs to someone else.
    if (KDKPtr<KCECommandManager> commands = CommandManager(); commands.IsValid()) {
        if (m_changeToolRegistered) commands->UnregisterCommand(KOM_CHANGE_TOOL_NAME);
        if (m_sendCommandRegistered) commands->UnregisterCommand(KOM_SEND_COMMAND_NAME);
    }
    m_changeToolRegistered = m_sendCommandRegistered = false;
    state.textEditor.Release();
    state.objectFactory.Release();
    state.serializerManager.Release();
    state.recognitionManager.Release();
    state.activityWizardFactory.Release();
    if (KDKWindowSystem.IsValid()) {
        for (uint16_t& id : state.windowCommandIds) {
            if (id != 0xFFFF) KDKWindowSystem->FreeCommandID(id);
            id = 0xFFFF;
        }
    }
    state.editorObjectType = 0;
    state.namedIds[0] = state.namedIds[1] = 0;
    state.clipboardFormat = 0;
    m_commands.Clear();
    return UninitializeImpl();
}

bool KOSModuleImpl::Start()
{
    KOMEditorState& state = KOMEditorModule();
    if (state.viewFactory.IsValid()) KDKEventManager::Startup();
    const uint32_t kind = m_systemProcess ? KOS_MESSAGE_OBJECT_HOST : KOS_MESSAGE_OBJECT_CLIENT;
    KOMReplaceMessageManager(KOMMessageManagerImpl::Create(kind));
    if (state.windowManager.IsValid()) state.windowManager->CreateMessageObject(kind);
    if (state.recoveryManager.IsValid()) state.recoveryManager->UpdateThread(false);
    return false;
}

bool KOSModuleImpl::Stop()
{
    KOMEditorState& state = KOMEditorModule();
    if (state.recoveryManager.IsValid()) state.recoveryManager->UpdateThread(true);
    // The text tool bar is a window, and the window system's stop waits until every window is
    // gone: it goes now, on the thread that made it (this one when no program runs around it).
    if (state.textEditor.IsValid()) {
        const KOSApplicationFunction destroy = [](void* editor) {
            static_cast<KOMTextEditorImpl*>(editor)->DestroyTextToolBar();
            return true;
        };
        if (!KDKSystem.IsValid() || !KDKSystem->SendApplicationMessage(destroy, state.textEditor.Get()))
            state.textEditor->DestroyTextToolBar();
    }
    KOMReplaceMessageManager(nullptr);
    if (state.windowManager.IsValid()) state.windowManager->ReleaseMessageObject();
    if (state.viewFactory.IsValid()) KDKEventManager::Shutdown();
    return false;
}

bool KOSModuleImpl::OnCommand(const char16_t* name, KOSXMLElement* command)
{
    if (name == nullptr) return false;
    const std::u16string text(name);
    if (text == KOM_CHANGE_TOOL_NAME) KOMRunChangeTool(KOMEditorModule().editorTools.Get(), command);
    else if (text == KOM_SEND_COMMAND_NAME) KOMRunSendCommand(m_commands, KOMEditorModule().editorTools.Get(), command);
    else return false;
    return true;
}
