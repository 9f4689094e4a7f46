// The X display of the vote view's X tests: an Xvfb server of the test program's own, 1920 x 1080,
// started before the tests' core (which runs on it) and named in DISPLAY.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OwnXServer.h"
#include "PollScreenTest.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

namespace pollscreen_x11 {

// The display of this program: the test core runs on it (set up before the core's environment).
inline OwnXServer& Server()
{
    static OwnXServer server;
    return server;
}
inline std::unique_ptr<EnvGuard> displayGuard;

inline const bool onOwnDisplay = [] {
    // A folder of this program's own for the server's display number.
    std::string folder = ::testing::TempDir() + "vote-x11.XXXXXX";
    const bool made = mkdtemp(folder.data()) != nullptr;
    const bool started = made && Server().Start(folder, false, "1920x1080x24");
    if (made) std::filesystem::remove_all(folder);
    if (started) displayGuard = std::make_unique<EnvGuard>("DISPLAY", Server().Name());
    pollscreen_test::screenCore.backend = kpl::DisplayBackend::X11;
    return started;
}();

// The picture of the X window `id`; kept as <KAVRA_VOTE_SHOTS>/<name>.png when that is set.
inline XWindowShot Shot(const std::string& id, const std::string& name)
{
    const std::string folder = ::testing::TempDir();
    if (const char* shots = std::getenv("KAVRA_VOTE_SHOTS")) {
        std::filesystem::create_directories(shots);
        RunCommand("xwd -silent -id " + id + " -out '" + folder + "/vote.xwd' && ffmpeg -loglevel error -y -i '" +
                   folder + "/vote.xwd' '" + shots + "/" + name + ".png'");
    }
    return TakeXWindowShot(id, folder);
}

// The id of the shown window titled `title`; "" while there is none.
inline std::string ShownWindowId(const std::string& title)
{
    const std::vector<std::string> ids = ShownWindowIds("^" + title + "$");
    return ids.empty() ? std::string() : ids.front();
}

inline std::u16string Property(KMSMultimediaPlayer* player, const char16_t* name)
{
    KDKPtr<KOSString> value;
    return player != nullptr && player->GetProperty(name, &value) && value.IsValid()
               ? pollscreen_test::Text(value.Get())
               : u"?";
}

} // namespace pollscreen_x11
