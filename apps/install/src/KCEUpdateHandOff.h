// The update hand-off shared by the programs `restart` and `install`: the program's own folder,
// the system program's single-instance lock, starting a program beside this one, and merging a
// staged update tree into the install folder.
//
// The staged update is the folder `update` directly inside the install folder, mirroring its
// tree:
//   a file with content     replaces the file of the same relative path
//   a file of length zero   deletes the file of the same relative path
//   a folder                merged into the folder of the same relative path (created when
//                           missing); a folder that the merge leaves empty is removed
//   a symbolic link         neither followed nor moved: it is deleted
// The merge never reaches outside the install folder: folders are entered without following
// links, so a file of the update bound for a folder of the install that is a link (as `var`, the
// link to the machine hive) is refused and dropped from `update`, and a link in the install that
// a file of the update replaces is replaced itself, never written through.
// Files are moved by rename, so a merge that is cut short (the program killed) leaves every file
// either in `update` or in place, and running the merge again completes it. Once everything has
// moved out, `update` is removed; its presence is what marks an update as staged.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kce::handoff {

// The folder of the running program (from /proc/self/exe); "." when it cannot be read.
std::string OwnFolder();

// Whether "-silent" occurs anywhere in the arguments (argv[1] on).
bool SilentRun(int argc, char** argv);

// Holds the system program's single-instance lock (the named mutex of the core's single-instance
// runs, "instance." followed by the system program's id) from construction, which waits for it
// without a time limit, until Release or destruction. Without a lock (it could not be made) the
// holder does not wait.
class SystemLock {
public:
    SystemLock();
    ~SystemLock();
    SystemLock(const SystemLock&) = delete;
    SystemLock& operator=(const SystemLock&) = delete;
    void Release();

private:
    void* m_mutex = nullptr;
    bool m_owned = false;
};

// Runs `folder`/`name` with `arguments` (an argument vector, no shell). With Wait::Yes it waits
// for the end and returns the exit code; with Wait::No it returns 0 once started. -1 when the
// program could not be started.
enum class Wait { No, Yes };
int RunProgram(const std::string& folder, const std::string& name, const std::vector<std::string>& arguments,
               Wait wait);

// Whether `installFolder`/update is a folder that can be entered (not a link).
bool UpdateStaged(const std::string& installFolder);

// Merges `source` into `destination` as described above. `proceed` is asked before each file is
// moved or deleted; when it answers false the merge stops at once (tests use it to cut a merge
// short). True when every entry was applied; failures and refused entries are skipped and the
// merge goes on.
bool MergeFolder(const std::string& source, const std::string& destination,
                 const std::function<bool()>& proceed = {});

// Merges `installFolder`/update into `installFolder` and removes `update`. True when the update
// was applied completely (`update` is gone and nothing was refused), or none was staged.
bool ApplyUpdate(const std::string& installFolder);

} // namespace kce::handoff
