#include "KDKApplicationCallbackImpl.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "KSAGalleryIds.h"
#include "KSAGallerySupport.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kic/KICContentModel.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMTypes.h"
#include "kos/KOSDebug.h"
#include "kos/KOSResource.h"
#include "kpl/text.h"
#include "kws/KWSWindowFactory.h"

namespace {

// The string table of the install pass, in which the program's module is not initialised.
KDKPtr<KOSStringTable> g_installStrings;

KDKPtr<KOSInterface> Service(const GUID& id) { return KSARootService<KOSInterface>(id); }

void LogFailure(const char16_t* text)
{
    if (KDKDebug.IsValid())
        KDKDebug->Log("main", __LINE__, "KDKApplicationCallbackImpl::OnAppStart", 2, 2, 0, nullptr, u"%ls", text);
}

} // namespace

std::u16string KSAGalleryString(const char16_t* name)
{
    const char16_t* text = nullptr;
    if (g_installStrings.IsValid()) text = g_installStrings->GetString(name);
    if (text == nullptr) text = KDKGetString(name);
    return text != nullptr ? std::u16string(text) : std::u16string();
}

KDKApplicationCallbackImpl::KDKApplicationCallbackImpl()
    : KDKApplicationCallbackImpl([](KSAGalleryManager*) { return std::unique_ptr<KSAGalleryViews>(); })
{
}

KDKApplicationCallbackImpl::KDKApplicationCallbackImpl(ViewsMaker maker, KSAGalleryManager::StringLookup strings)
    : m_maker(std::move(maker)), m_strings(strings != nullptr ? strings : KSAGalleryString), m_close([] {
          if (KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
      })
{
}

KDKApplicationCallbackImpl::~KDKApplicationCallbackImpl() { ReleaseAll(); }

void KDKApplicationCallbackImpl::ReleaseAll()
{
    // The manager joins its worker and writes the index after the windows are gone.
    if (m_manager != nullptr) m_manager->SetViews(nullptr);
    m_views.reset();
    KSAAllowModalWindows();
    m_manager.reset();
    m_clipboard.Release();
    m_views0.Release();
    m_itemFactory.Release();
    m_repositories.Release();
    m_editorTools.Release();
    m_objects.Release();
    if (m_eventManagersStarted) {
        m_eventManagersStarted = false;
        KDKEventManager::Shutdown();
    }
}

bool KDKApplicationCallbackImpl::OnAppStart(KOS_COMMAND_LINE* arguments)
{
    if (m_startsEventManagers && !m_eventManagersStarted) {
        KDKEventManager::Startup();
        m_eventManagersStarted = true;
    }
    const struct {
        const GUID* id;
        KDKPtr<KOSInterface>* holder;
        const char16_t* missing;
    } required[] = {
        {&IID_KOMObjectFactory, std::addressof(m_objects), u"Unable to get the object factory"},
        {&IID_KOMEditorTools, std::addressof(m_editorTools), u"Unable to get the editor tools"},
        {&IID_KICRepositoryManager, std::addressof(m_repositories), u"Unable to get the repository manager"},
        {&IID_KICItemFactory, std::addressof(m_itemFactory), u"Unable to get the item factory"},
    };
    for (const auto& service : required) {
        *service.holder = Service(*service.id);
        if (!service.holder->IsValid()) {
            LogFailure(service.missing);
            OnAppStop();
            return false;
        }
    }
    for (uint32_t i = 0; arguments != nullptr && i < arguments->bracketCount; ++i) {
        const std::u16string keyword = arguments->bracketArguments[i] != nullptr ? arguments->bracketArguments[i] : u"";
        if (keyword == u"REPAIR") m_modes.repair = true;
        if (keyword == u"MULTI_KEYWORD") m_modes.multiKeyword = true;
        if (keyword == u"GENERATE_GALLERY") m_modes.generateGallery = true;
    }
    m_manager = std::make_unique<KSAGalleryManager>(m_strings, nullptr, m_modes);
    if (KDKWindowFactory.IsValid())
        m_manager->SetClipboardFormats(KDKWindowFactory->RegisterClipboardFormat(&KSA_FOLDER_FORMAT_ID),
                                       KDKWindowFactory->RegisterClipboardFormat(&KSA_ITEM_FORMAT_ID));
    m_views0 = Service(IID_KOMObjectViewFactory);
    if (m_views0.IsValid()) m_clipboard = Service(IID_KOMClipboardManager);
    m_views = m_maker(m_manager.get());
    m_manager->SetViews(m_views.get());
    m_manager->CreateRootFolders();
    m_manager->LoadGallery();
    m_manager->SelectFolder(m_manager->RootPath(KSA_ROOT_GALLERY));
    if (arguments != nullptr) OnAppCommand(arguments);
    return true;
}

bool KDKApplicationCallbackImpl::OnAppStop()
{
    if (m_views != nullptr) m_views->SetShowState(1);
    // A stop asked for inside a posted call or a window's event (a close while a message box or
    // a dialog is open): the frames below still use the manager and the windows, which go once
    // the outermost has returned. The modal windows are closed, so that the frames can return.
    if (m_manager != nullptr && m_manager->InsideCallFrame()) {
        m_manager->RunAfterCallFrames([this] { ReleaseAll(); });
        if (m_views != nullptr) m_views->CloseModalWindows();
        return true;
    }
    ReleaseAll();
    return true;
}

void KDKApplicationCallbackImpl::ShowRoot(KSA_ROOT root)
{
    if (m_manager == nullptr) return;
    m_manager->SelectFolder(m_manager->RootPath(root));
    if (m_views != nullptr && m_views->ShowState() == 1) m_views->SetShowState(0);
}

bool KDKApplicationCallbackImpl::OnAppCommand(KOS_COMMAND_LINE* arguments)
{
    if (arguments == nullptr) {
        if (m_views != nullptr) {
            const uint32_t state = m_views->ShowState();
            if (state == 1) m_views->SetShowState(0);
            else if (state == 0) m_views->SetShowState(1);
        }
        return true;
    }
    // A command may open a modal window, in which a stop may come.
    const KSAGalleryManager::CallFrame frame(m_manager.get());
    std::vector<std::u16string> files;
    for (uint32_t i = 0; i < arguments->argumentCount; ++i)
        if (arguments->arguments[i] != nullptr) files.emplace_back(arguments->arguments[i]);
    if (!files.empty()) return m_manager != nullptr && m_manager->ImportFiles(files);
    for (uint32_t i = 0; i < arguments->bracketCount; ++i) {
        const std::u16string keyword = arguments->bracketArguments[i] != nullptr ? arguments->bracketArguments[i] : u"";
        if (keyword == u"IMPORT_MARKUPS") {
            if (m_views != nullptr && m_manager != nullptr) m_manager->ImportMarkupsCommand();
        } else if (keyword == u"GALLERY") {
            ShowRoot(KSA_ROOT_GALLERY);
        } else if (keyword == u"VOTE") {
            ShowRoot(KSA_ROOT_VOTE);
        } else if (keyword == u"MARKUPS") {
            ShowRoot(KSA_ROOT_MARKUPS);
        } else if (keyword == u"CLOSE") {
            if (m_close) m_close();
        }
    }
    return true;
}

bool KDKApplicationCallbackImpl::OnAppInstall()
{
    KDKPtr<KOSInterface> objects = Service(IID_KOMObjectFactory);
    KDKPtr<KOSInterface> repositories = Service(IID_KICRepositoryManager);
    if (!objects.IsValid() || !repositories.IsValid()) return false;
    KDKPtr<KOSResource> resource;
    KDKPtr<KOSResourceProperty> table;
    if (KDKResourceFactory.IsValid() && KDKResourceFactory->OpenResource(u"app_gallery.krf", u"resource.xml", &resource) &&
        resource.IsValid() && resource->GetProperty(u"STRINGTABLE", &table) && table.IsValid())
        table->QueryInterface(&IID_KOSStringTable, reinterpret_cast<void**>(&g_installStrings));
    {
        KSAGalleryManager manager(KSAGalleryString, nullptr, m_modes);
        manager.CreateRootFolders();
        // KAVRA_CLIP_ART_FOLDER names another folder of clip art; set empty, the pass takes none.
        if (const char* clipArt = std::getenv("KAVRA_CLIP_ART_FOLDER")) manager.SetClipArtFolder(kpl::FromUtf8(clipArt));
        // The pass runs for minutes on a machine's clip art: it says what it does as it goes.
        manager.SetInstallReport([](const std::u16string& line) {
            std::fputs((kpl::ToUtf8(line) + "\n").c_str(), stdout);
            std::fflush(stdout);
        });
        manager.Install();
    }
    g_installStrings.Release();
    return true;
}
