// KOSLoaderImpl: the process's module loader (see kos/KOSLoader.h), and the module pass through
// which a run of the core loads, selects and activates the module libraries of the install.
//
// Module libraries are loaded with dlopen(RTLD_NOW | RTLD_LOCAL). A library finds its private
// dependencies through its own run path ($ORIGIN/<name>), so no search folder is set around the
// load. The KOS_MODULE_INFO records the loader hands to modules are kept in a process-wide table:
// UnloadModule frees the record of a module it destroys; the records of libraries that stay
// loaded (modules that were activated, or that the root's ordering dropped) stay with them until
// the process ends.
//
// Selecting modules by interface ids asks each library's module whether it provides them. The
// answers are kept between runs in the user's cache folder ($XDG_CACHE_HOME/kavra/module-answers),
// each with the identity of the file it came from (device, inode, size, modification and change
// times): a library whose answers are all known and which provides none of the ids is not loaded
// at all. A file that changed, or an id it was never asked about, loads it as before.
#pragma once

#include <string>
#include <vector>

#include "KOSRefCounted.h"
#include "kos/KOSLoader.h"
#include "kos/KOSRoot.h"

class KOSLoaderImpl final : public KOSRefCounted<KOSLoader, KOSAtomicCount> {
public:
    // A new loader whose module pass searches "<installFolder>/system"; one reference to the
    // caller, null when memory runs out.
    static KOSLoaderImpl* Create(const char16_t* installFolder);

    // The root handed to every KOSLoadModule and used by the module pass. Not counted: the root
    // holds the loader as a registered service, and its owner keeps it alive while the loader
    // is used. Without a root no library is loaded.
    void SetRoot(KOSRoot* root) { m_root = root; }

    // The module pass of a run. Loads the modules of the install's system folder: with `resolve`
    // those that the wanted ids need (in the system process the system-process id comes first;
    // outside it, no wanted ids load nothing), without it every one. Activates them through the
    // root, which orders them by dependency, and unloads those that fail to activate. A system
    // folder that cannot be entered loads nothing.
    void ModulePass(const std::vector<GUID>& wanted, bool resolve);

    // The file that keeps the modules' answers between runs; empty keeps none. Set from the
    // environment when the loader is made.
    void SetAnswerFile(std::string path) { m_answerFile = std::move(path); }
    const std::string& AnswerFile() const { return m_answerFile; }

    // KOSInterface
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSLoader
    bool LoadModule(const char16_t* path, KOSModule** out) override;
    bool UnloadModule(KOSModule* module) override;
    bool ResolveModules(const char16_t* folder, const char16_t* extension, KOSList* wanted, KOSList** out,
                        uint32_t flag) override;
    bool LoadModules(const char16_t* folder, const char16_t* extension, KOSList** out, uint32_t flag) override;
    bool UnloadModules(KOSList* modules, uint32_t flag) override;

private:
    explicit KOSLoaderImpl(std::u16string installFolder);

    enum class Unloaded { LibraryFreed, NoLibrary, StillReferenced };
    Unloaded Unload(KOSModule* module);
    // Opens the library and asks it for its module; null when none came back.
    KOSModule* Open(const char16_t* path);
    // The full paths of the folder's files with the extension, in the folder's listing order.
    std::vector<std::u16string> ModuleFiles(const char16_t* folder, const char16_t* extension);

    std::u16string m_installFolder;
    KOSRoot* m_root = nullptr; // not counted, see SetRoot
    std::string m_answerFile;
};
