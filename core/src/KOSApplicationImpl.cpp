#include "KOSApplicationImpl.h"
#include "KOSFileTypes.h"

#include <algorithm>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSEventCasterControlImpl.h"
#include "KOSEventCasting.h"
#include "KOSApplicationManagerImpl.h"
#include "KOSListImpl.h"
#include "KOSProcessUtil.h"
#include "KOSStringImpl.h"
#include "KOSSystemImpl.h"
#include "kos/KOSResourceTables.h"
#include "kos/KOSStringTable.h"
#include "kos/KOSXML.h"
#include "kpl/handle.h"
#include "kpl/process.h"
#include "kpl/thread.h"
#include "kpl/window.h"

namespace {

constexpr char kSource[] = "KOSApplicationImpl";

bool CopyOut(const std::u16string& text, KOSString** out)
{
    if (out == nullptr) return false;
    *out = KOSStringImpl::Create(text.c_str());
    return *out != nullptr;
}

// The attribute's text; false when the element has no such attribute.
bool ReadAttribute(KOSXMLElement* element, const char16_t* name, std::u16string& text)
{
    KOSRef<KOSString> value;
    if (!element->GetAttribute(name, value.out()) || !value) return false;
    text.assign(value->GetBuffer(), value->GetLength());
    return true;
}

void ReplaceAll(std::u16string& text, std::u16string_view what, std::u16string_view with)
{
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

// ---- instances ----

KOSApplicationInstanceImpl::KOSApplicationInstanceImpl(KOSApplicationImpl* application, KOSInstanceKind kind,
                                                       uint32_t processId)
    : m_application(application), m_kind(kind), m_processId(processId)
{
    if (m_kind == KOSInstanceKind::Launched) m_application->AddRef();
}

KOSApplicationInstanceImpl::~KOSApplicationInstanceImpl()
{
    if (m_kind == KOSInstanceKind::Launched && m_application != nullptr) m_application->Release();
}

uint32_t KOSApplicationInstanceImpl::Release()
{
    const uint32_t n = m_count.Decrement();
    if (n == 0) {
        delete this;
    } else if (n == 1 && m_kind != KOSInstanceKind::Launched && m_application != nullptr) {
        m_application->DropIdleInstance(this);
    }
    return n;
}

bool KOSApplicationInstanceImpl::GetApplication(KOSApplication** out)
{
    if (out == nullptr) return false;
    *out = m_application;
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KOSApplicationInstanceImpl::Activate(const char16_t* commandLine)
{
    if (m_application == nullptr) return false;
    if (m_kind == KOSInstanceKind::Own) {
        auto* system = dynamic_cast<KOSSystemImpl*>(m_application->System());
        return system != nullptr && system->HandCommandLineToApplication(commandLine);
    }
    // Another process's instance is reached over the message bus.
    KOSApplicationManagerImpl* manager = m_application->m_context.manager;
    return manager != nullptr && manager->CastActivation(m_processId, commandLine);
}

bool KOSApplicationInstanceImpl::Close(bool wait)
{
    if (m_kind == KOSInstanceKind::Own) {
        KOSSystem* system = m_application != nullptr ? m_application->System() : nullptr;
        return system != nullptr && system->RequestShutdown(0);
    }
    // Another process is asked through its window: for a system instance its hidden application
    // window, for any other a visible top-level window without a parent.
    struct Walk {
        uint32_t processId;
        bool systemInstance;
        kpl::HWND found;
    } walk{m_processId, m_application != nullptr && (m_application->GetFlags() & KOS_APPLICATION_SYSINSTANCE) != 0,
           nullptr};
    kpl::EnumWindows(
        [](kpl::HWND window, kpl::LPARAM argument) -> kpl::BOOL {
            auto* walk = reinterpret_cast<Walk*>(argument);
            kpl::DWORD processId = 0;
            kpl::GetWindowThreadProcessId(window, &processId);
            if (processId != walk->processId) return 1;
            bool match;
            if (walk->systemInstance) {
                char16_t name[256] = {};
                match = kpl::GetClassName(window, name, 256) > 0 && std::u16string_view(name) == u"TarnelWindowClass";
            } else {
                match = kpl::IsWindowVisible(window) && kpl::GetParent(window) == nullptr;
            }
            if (!match) return 1;
            walk->found = window;
            return 0;
        },
        reinterpret_cast<kpl::LPARAM>(&walk));
    constexpr kpl::WPARAM kCloseCommand = 0xF060; // SC_CLOSE
    if (walk.found != nullptr) kpl::PostMessage(walk.found, kpl::WM_SYSCOMMAND, kCloseCommand, 0);
    if (wait && walk.systemInstance && walk.found != nullptr) {
        // Until the other process has ended, tested every 100 ms (only once it was asked: a
        // process without the window would keep the caller waiting for good).
        while (IsRunning()) kpl::Sleep(100);
    }
    return walk.found != nullptr;
}

bool KOSApplicationInstanceImpl::WaitForExit(uint32_t milliseconds)
{
    if (m_kind == KOSInstanceKind::Own) return false;
    kpl::HANDLE process = kpl::OpenProcess(kpl::SYNCHRONIZE, false, m_processId);
    if (process == nullptr) return true;
    const uint32_t result = kpl::WaitForSingleObject(process, milliseconds == 0 ? kpl::INFINITE : milliseconds);
    kpl::CloseHandle(process);
    return result == kpl::WAIT_OBJECT_0 || result == kpl::WAIT_ABANDONED;
}

bool KOSApplicationInstanceImpl::IsRunning()
{
    if (m_kind == KOSInstanceKind::Own) return true;
    kpl::HANDLE process = kpl::OpenProcess(kpl::SYNCHRONIZE, false, m_processId);
    if (process == nullptr) return false;
    // A look at the process's state, not a wait: a running process answers at once.
    const uint32_t result = kpl::WaitForSingleObject(process, 0);
    kpl::CloseHandle(process);
    return result == kpl::WAIT_TIMEOUT;
}

// ---- application ----

KOSApplicationImpl* KOSApplicationImpl::Create(const KOSApplicationContext& context)
{
    auto* application = new (std::nothrow) KOSApplicationImpl(context);
    if (application != nullptr && !application->m_caster) {
        application->Release();
        return nullptr;
    }
    return application;
}

KOSApplicationImpl::KOSApplicationImpl(const KOSApplicationContext& context)
    : m_context(context), m_caster(KOSEventCasterControlImpl::Create())
{
}

KOSApplicationImpl::~KOSApplicationImpl()
{
    std::vector<KOSApplicationInstanceImpl*> instances;
    {
        std::lock_guard lock(m_lock);
        instances.swap(m_instances);
        // Instances that callers still hold no longer reach this application.
        for (KOSApplicationInstanceImpl* instance : instances) instance->m_application = nullptr;
    }
    for (KOSApplicationInstanceImpl* instance : instances) instance->Release();
}

bool KOSApplicationImpl::AddListener(KOSEventListener* listener) { return m_caster->AddListener(listener); }
bool KOSApplicationImpl::RemoveListener(KOSEventListener* listener) { return m_caster->RemoveListener(listener); }
bool KOSApplicationImpl::HasListener(KOSEventListener* listener) { return m_caster->HasListener(listener); }

bool KOSApplicationImpl::SetupFromPackage(const char16_t* path)
{
    if (path == nullptr || m_context.resources == nullptr) return false;
    KOSRef<KOSResource> package;
    KOSRef<KOSXMLDocument> document;
    KOSRef<KOSXMLElement> root;
    KOSRef<KOSString> tag;
    if (!m_context.resources->OpenResource(path, u"manifest.xml", package.out()) ||
        !package->GetResourceDocument(document.out()) || !document->GetDocumentElement(root.out()) || !root ||
        !root->GetTagName(tag.out()) || !tag->IsEqual(u"APPLICATION"))
        return false;
    if (!ParseAppSysName(root.get()) || !ParseAppName(root.get(), package.get())) return false;
    std::u16string sysInstance;
    if (ReadAttribute(root.get(), u"SYSINSTANCE", sysInstance) && sysInstance == u"yes")
        m_flags |= KOS_APPLICATION_SYSINSTANCE;
    ParseParams(root.get());
    if (!ParseAppTarget(root.get())) return false;
    // FILETYPE: the desktop's file associations; what happens to them does not change the set-up.
    std::u16string fileTypes;
    if (ReadAttribute(root.get(), u"FILETYPE", fileTypes))
        KOSRegisterFileTypes(m_target, m_name, KOSParseFileTypes(fileTypes));
    m_manifestPath = path;
    return true;
}

bool KOSApplicationImpl::ParseAppSysName(KOSXMLElement* root)
{
    if (!ReadAttribute(root, u"SYSNAME", m_systemName)) {
        KOS_LOG(kSource, 651, "KOSApplicationImpl::ParseAppSysName", 2, this, u"Failed to get attribute '%ls'",
                u"SYSNAME");
        return false;
    }
    // The name is the key other processes exchange in fixed records: refuse what does not fit.
    if (m_systemName.empty() || m_systemName.size() > kMaxSystemName) {
        KOS_LOG(kSource, 651, "KOSApplicationImpl::ParseAppSysName", 2, this, u"Invalid attribute '%ls'",
                u"SYSNAME");
        return false;
    }
    return true;
}

bool KOSApplicationImpl::ParseAppName(KOSXMLElement* root, KOSResource* package)
{
    std::u16string name;
    if (!ReadAttribute(root, u"NAME", name)) {
        KOS_LOG(kSource, 682, "KOSApplicationImpl::ParseAppName", 2, this, u"Failed to get attribute '%ls'", u"NAME");
        return false;
    }
    KOSRef<KOSResourceProperty> property;
    KOSRef<KOSStringTable> table;
    if (package->GetProperty(KOS_RESOURCE_STRINGTABLE, property.out()))
        property->QueryInterface(&IID_KOSStringTable, reinterpret_cast<void**>(table.out()));
    if (table) {
        if (const char16_t* text = table->GetString(name.c_str())) name = text;
    }
    KOSRef<KOSString> expanded;
    if (m_context.objects != nullptr && m_context.objects->ExpandString(name.c_str(), expanded.out()) && expanded)
        name.assign(expanded->GetBuffer(), expanded->GetLength());
    m_name = std::move(name);
    return true;
}

void KOSApplicationImpl::ParseParams(KOSXMLElement* root)
{
    for (KOSRef<KOSXMLNode> child = [&] { KOSRef<KOSXMLNode> first; root->GetFirstChild(first.out()); return first; }();
         child;) {
        KOSRef<KOSXMLElement> element;
        KOSRef<KOSString> tag;
        if (child->GetNodeType() == KOS_XML_ELEMENT_NODE &&
            child->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(element.out())) &&
            element->GetTagName(tag.out()) && tag->IsEqual(u"PARAM")) {
            std::u16string name;
            // The element's text is its first text child; a CDATA section is not text.
            KOSRef<KOSXMLNode> node;
            element->GetFirstChild(node.out());
            while (node && node->GetNodeType() != KOS_XML_TEXT_NODE) {
                KOSRef<KOSXMLNode> next;
                node->GetNextSibling(next.out());
                node = std::move(next);
            }
            KOSRef<KOSXMLCharacterData> text;
            KOSRef<KOSString> data;
            if (ReadAttribute(element.get(), u"NAME", name) && node &&
                node->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(text.out())) &&
                text->GetData(data.out()) && data)
                m_attributes[name] = std::u16string(data->GetBuffer(), data->GetLength());
        }
        KOSRef<KOSXMLNode> next;
        child->GetNextSibling(next.out());
        child = std::move(next);
    }
}

bool KOSApplicationImpl::ParseAppTarget(KOSXMLElement* root)
{
    std::u16string target;
    if (!ReadAttribute(root, u"TARGET", target)) {
        KOS_LOG(kSource, 789, "KOSApplicationImpl::ParseAppTarget", 2, this, u"Failed to get attribute '%ls'",
                u"TARGET");
        return false;
    }
    m_target = ExpandTarget(std::move(target));
    return true;
}

std::u16string KOSApplicationImpl::ExpandTarget(std::u16string text)
{
    KOSSystem* system = m_context.system;
    const char16_t separator[2] = {system != nullptr ? system->GetPathSeparator() : u'/', 0};
    ReplaceAll(text, u"::", separator);
    static const struct {
        const char16_t* macro;
        uint32_t folder;
    } kFolders[] = {{u"%SYSTEM_OS%", KOS_FOLDER_BASE},
                    {u"%SYSTEM_SYSTEM%", KOS_FOLDER_SYSTEM},
                    {u"%SYSTEM_TOOLS%", KOS_FOLDER_TOOLS},
                    {u"%SYSTEM_APPS%", KOS_FOLDER_APPS}};
    KOSRef<KOSFileSystem> files;
    if (system != nullptr) system->GetFileSystem(files.out());
    for (const auto& entry : kFolders) {
        // A folder that cannot be entered leaves its macro in the text rather than naming
        // whatever folder the file system was in before.
        KOSRef<KOSString> folder;
        if (files && files->ChangeDirectory(entry.folder) && files->GetCurrentDirectory(folder.out()) && folder)
            ReplaceAll(text, entry.macro, std::u16string_view(folder->GetBuffer(), folder->GetLength()));
    }
    // %NATIVE_OS%, %NATIVE_APPS% and %NATIVE_SYSTEM% name Windows folders, which this system does
    // not have: they stay in the text.
    return text;
}

bool KOSApplicationImpl::GetSystemName(KOSString** out) { return CopyOut(m_systemName, out); }
bool KOSApplicationImpl::GetName(KOSString** out) { return CopyOut(m_name, out); }
bool KOSApplicationImpl::GetManifestPath(KOSString** out) { return CopyOut(m_manifestPath, out); }
bool KOSApplicationImpl::GetTarget(KOSString** out) { return CopyOut(m_target, out); }

bool KOSApplicationImpl::GetAttribute(const char16_t* name, KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (name == nullptr) return false;
    auto it = m_attributes.find(name);
    return it != m_attributes.end() && CopyOut(it->second, out);
}

bool KOSApplicationImpl::FindInstance(uint32_t processId, KOSApplicationInstance** out)
{
    if (out == nullptr) return false;
    std::lock_guard lock(m_lock);
    *out = nullptr;
    for (KOSApplicationInstanceImpl* instance : m_instances) {
        if (instance->m_processId == processId && !instance->m_removing) {
            instance->AddRef();
            *out = instance;
            return true;
        }
    }
    return false;
}

bool KOSApplicationImpl::GetInstances(KOSList** out)
{
    if (out == nullptr) return false;
    // The instances the system process registered before this process's own are known here once
    // its table lists this process.
    if (m_context.manager != nullptr) m_context.manager->WaitForOwnListing(std::chrono::seconds(2));
    KOSRef<KOSListImpl> list(KOSListImpl::Create());
    *out = nullptr;
    if (!list) return false;
    std::vector<std::pair<size_t, KOSRef<KOSApplicationInstanceImpl>>> running;
    {
        std::lock_guard lock(m_lock);
        for (KOSApplicationInstanceImpl* instance : m_instances)
            if (!instance->m_removing && instance->IsRunning())
                running.emplace_back(0, KOSRef<KOSApplicationInstanceImpl>::Hold(instance));
    }
    // In the order of the system process's table, the same in every process (the own instance,
    // recorded here first, stands where the table puts it). Outside this application's lock: the
    // manager takes its own lock first and then an application's.
    if (m_context.manager != nullptr)
        for (auto& [position, instance] : running) position = m_context.manager->TablePosition(instance->m_processId);
    std::stable_sort(running.begin(), running.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [position, instance] : running) list->AddTail(instance.get());
    *out = list.release();
    return true;
}

bool KOSApplicationImpl::RemoveInstances(bool wait)
{
    std::lock_guard lock(m_lock);
    // Close may end the own run and so release instances: walk a held copy.
    std::vector<KOSRef<KOSApplicationInstanceImpl>> held;
    for (KOSApplicationInstanceImpl* instance : m_instances) held.push_back(KOSRef<KOSApplicationInstanceImpl>::Hold(instance));
    bool all = true;
    for (auto& instance : held) all = instance->Close(wait) && all;
    return all;
}

bool KOSApplicationImpl::Launch(const char16_t* commandLine, KOSApplicationInstance** out)
{
    std::lock_guard lock(m_lock);
    if (out != nullptr) *out = nullptr;
    uint32_t processId = 0xFFFFFFFF;
    if (!KOSShellOpen(m_target.c_str(), commandLine != nullptr ? commandLine : u"", &processId)) return false;
    if ((m_flags & KOS_APPLICATION_SYSINSTANCE) == 0 || out == nullptr) return false;
    *out = new (std::nothrow) KOSApplicationInstanceImpl(this, KOSInstanceKind::Launched, processId);
    return *out != nullptr;
}

KOSApplicationInstanceImpl* KOSApplicationImpl::AddInstance(KOSInstanceKind kind, uint32_t processId)
{
    auto* instance = new (std::nothrow) KOSApplicationInstanceImpl(this, kind, processId);
    if (instance == nullptr) return nullptr;
    m_instances.push_back(instance); // the list's reference
    KOSCastApplicationEvent(m_caster.get(), instance, KOS_APPLICATION_EVENT_STARTED);
    return instance;
}

bool KOSApplicationImpl::RegisterCurrentInstance(KOSApplicationInstance** out)
{
    if (out == nullptr) return false;
    {
        std::lock_guard lock(m_lock);
        KOSApplicationInstanceImpl* instance = AddInstance(KOSInstanceKind::Own, kpl::GetCurrentProcessId());
        if (instance == nullptr) return false;
        instance->AddRef();
        *out = instance;
    }
    // Outside the application's lock: the manager's sweep of ended processes holds the message
    // object's lock and then takes applications' locks.
    if (m_context.manager != nullptr) m_context.manager->RecordOwnApplication(m_systemName, kpl::GetCurrentProcessId());
    return true;
}

bool KOSApplicationImpl::AddRemoteInstance(uint32_t processId, KOSApplicationInstance** out)
{
    std::lock_guard lock(m_lock);
    KOSApplicationInstanceImpl* instance = AddInstance(KOSInstanceKind::Remote, processId);
    if (instance == nullptr) return false;
    if (out != nullptr) {
        instance->AddRef();
        *out = instance;
    }
    return true;
}

void KOSApplicationImpl::DropIdleInstance(KOSApplicationInstanceImpl* instance)
{
    std::lock_guard lock(m_lock);
    // Another thread may have taken a reference again since the count fell to 1.
    if (instance->m_removing || instance->m_count.value != 1) return;
    auto it = std::find(m_instances.begin(), m_instances.end(), instance);
    if (it == m_instances.end()) return;
    instance->m_removing = true;
    KOSCastApplicationEvent(m_caster.get(), instance, KOS_APPLICATION_EVENT_ENDED);
    m_instances.erase(std::find(m_instances.begin(), m_instances.end(), instance));
    instance->m_application = nullptr;
    instance->Release();
}
