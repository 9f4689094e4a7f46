#include "KOMDocumentWindows.h"

#include <mutex>
#include <new>

#include "KOMFilePaths.h"
#include "KOMHelperSupport.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kws/KWSFileWindow.h"
#include "kws/KWSWindowFactory.h"

namespace {

std::mutex g_scriptLock;
KOMFileWindowScript g_fileScript;

template <class Script>
Script Current(const Script& script)
{
    std::lock_guard lock(g_scriptLock);
    return script;
}

template <class Script>
void Replace(Script& script, Script value)
{
    std::lock_guard lock(g_scriptLock);
    script = std::move(value);
}

} // namespace

void KOMSetFileWindowScript(KOMFileWindowScript script) { Replace(g_fileScript, std::move(script)); }

int32_t KOMFileWindow::AddFileType(const char16_t*, const char16_t* description)
{
    m_request.types.emplace_back(description != nullptr ? description : u"", std::vector<std::u16string>{});
    return static_cast<int32_t>(m_request.types.size()) - 1;
}

void KOMFileWindow::AddFileTypeExtension(int32_t index, const char16_t* extension)
{
    if (index >= 0 && static_cast<size_t>(index) < m_request.types.size() && extension != nullptr)
        m_request.types[static_cast<size_t>(index)].second.emplace_back(extension);
}

// The window toolkit's file window with the request's content, run over `owner`.
static bool RunToolkitFileWindow(const KOM_FILE_WINDOW_REQUEST& request, KWSWindow* owner, std::u16string& folder,
                          std::u16string& name)
{
    KDKPtr<KWSFileWindow> window;
    window.Attach(request.save ? CreateSaveFileWindow(0) : CreateOpenFileWindow(0));
    if (!window.IsValid()) return false;
    if (!request.folder.empty()) window->SetFolder(request.folder.c_str());
    if (!request.fileName.empty()) window->SetFileName(request.fileName.c_str());
    for (const auto& [description, extensions] : request.types) {
        const int32_t type = window->AddFileType(nullptr, description.c_str());
        for (const std::u16string& extension : extensions) window->AddFileTypeExtension(type, extension.c_str());
    }
    if (request.typeIndex >= 0) window->SetFileTypeIndex(request.typeIndex);
    if (window->DoModal(owner) != 1) return false;
    KDKPtr<KOSString> chosenFolder, chosenName;
    if (!window->GetFolder(&chosenFolder) || !window->GetFileName(&chosenName)) return false;
    folder = KOMText(chosenFolder.Get());
    name = KOMText(chosenName.Get());
    return true;
}

uint32_t KOMFileWindow::Run(KWSWindow* owner)
{
    const KOMFileWindowScript script = Current(g_fileScript);
    m_folder.clear();
    m_name.clear();
    return RunFileDialogWith([&](std::u16string& folder) -> uint32_t {
        std::u16string chosenFolder, chosenName;
        const bool chosen = script ? script(m_request, chosenFolder, chosenName)
                                   : RunToolkitFileWindow(m_request, owner, chosenFolder, chosenName);
        if (!chosen || chosenName.empty()) return 0;
        if (!chosenFolder.empty() && chosenFolder.back() != KOMPathSeparator()) chosenFolder += KOMPathSeparator();
        m_folder = chosenFolder;
        m_name = chosenName;
        folder = chosenFolder;
        return 1;
    });
}
