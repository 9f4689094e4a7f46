#include "KSAWindowSelectionImpl.h"

#include <dlfcn.h>
#include <xcb/xcb.h>

#include "KSAXWindows.h"
#include "kdk/KDKCore.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSString.h"
#include "kpl/text.h"

namespace {

std::u16string InstalledLibrary()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> path;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_SYSTEM) || !files->GetFullPath(u"screengrab.so", &path) || !path.IsValid())
        return {};
    return path->GetBuffer();
}

} // namespace

KSAWindowSelectionImpl::KSAWindowSelectionImpl(const std::u16string& library)
{
    const std::u16string path = library.empty() ? InstalledLibrary() : library;
    if (!path.empty()) m_library = dlopen(kpl::ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

KSAWindowSelectionImpl::~KSAWindowSelectionImpl()
{
    if (m_library != nullptr) dlclose(m_library);
}

uint32_t KSAWindowSelectionImpl::Release()
{
    const uint32_t left = --m_count;
    if (left == 0) delete this;
    return left;
}

bool KSAWindowSelectionImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    AddRef();
    *out = static_cast<KOSInterface*>(this);
    return true;
}

void* KSAWindowSelectionImpl::Export(const char* name) const
{
    return m_library != nullptr ? dlsym(m_library, name) : nullptr;
}

void KSAWindowSelectionImpl::CreateSelectionWindow(KSAWindowSelectionCallback* callback)
{
    if (auto create = reinterpret_cast<KSACreateWindowSelectionWindowProc>(Export("CreateWindowSelectionWindow")))
        create(callback, KDKThreadFactory.Get());
}

void KSAWindowSelectionImpl::DestroySelectionWindow()
{
    if (auto destroy = reinterpret_cast<KSADestroyWindowSelectionWindowProc>(Export("DestroyWindowSelectionWindow")))
        destroy();
}

void KSAWindowSelectionImpl::StartSelection()
{
    if (auto start = reinterpret_cast<KSAStartWindowSelectionProc>(Export("StartWindowSelection"))) start();
}

KOSRECT KSAWindowSelectionImpl::GetSelectedRect()
{
    auto selected = reinterpret_cast<KSAGetSelectedWindowProc>(Export("GetSelectedWindow"));
    const uint32_t window = selected != nullptr ? selected() : 0;
    if (window == 0) return {};
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    KSAXRect r;
    const bool found = xcb_connection_has_error(connection) == 0 && KSAXWindowRect(connection, window, true, &r);
    xcb_disconnect(connection);
    if (!found) return {};
    return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
            static_cast<float>(r.bottom)};
}
