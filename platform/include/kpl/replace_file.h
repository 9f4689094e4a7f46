// FileReplacement: a file's new content written beside it and put in its place in one step, so
// that a failed, abandoned or killed save never touches the previous file.
//
// Begin follows the target's symbolic links to the file at the end of the chain (the links stay
// and lead to the new file) and creates "<name>.<process id>.<count>.tmp" beside it with
// O_CREAT | O_EXCL | O_NOFOLLOW, held under an exclusive flock while it is written: private
// (0600) when it replaces a file, else 0666 less the umask. The caller writes through
// Descriptor() only, never by the temporary's name, so nothing put in its place meanwhile is
// written to. Commit gives the new file the previous one's mode and owner (its group at least,
// where the owner cannot be given), flushes it, renames it over the target and flushes the
// folder. Begin also removes the temporaries of earlier replacements of the same target that no
// process holds locked any more (a save killed on the way leaves one).
//
// One thread uses an object at a time. Paths are UTF-8.
#pragma once

#include <string>

#include "kpl/export.h"

namespace kpl {

// Flushes the folder `path` names, so that the names put in it last are on the disk.
KPL_API void SyncFolder(const std::string& path);

class KPL_API FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    // Discards what was begun and not committed.
    ~FileReplacement();

    // False when something other than a plain file the process may write is at the target, or
    // when no temporary file can be made beside it.
    bool Begin(const std::string& path);
    // The temporary file's descriptor while a replacement is under way, else -1. Stays owned by
    // this object.
    int Descriptor() const { return m_fd; }
    // Whether a file was at the target when Begin ran.
    bool Replaces() const { return m_exists; }
    // The file replaced: the target at the end of its links.
    const std::string& Target() const { return m_target; }
    // Puts the new content in place; false (the temporary removed, the previous file as it was)
    // when any step fails. Ends the replacement either way. Without `syncFolder` the caller
    // flushes the folder (SyncFolder), once for a batch of files put in place there.
    bool Commit(bool syncFolder = true);
    // Removes the temporary file and ends the replacement.
    void Discard();

private:
    int m_fd = -1;
    bool m_exists = false;
    unsigned m_mode = 0, m_uid = 0, m_gid = 0; // the previous file's
    std::string m_target, m_temporary;
};

} // namespace kpl
