#include "KOMDocumentMedia.h"

#include <mutex>

#include "kdk/KDKPtr.h"

namespace {

std::mutex g_playerLock;
KDKPtr<KOMModuleSoundPlayer> g_player;

} // namespace

void KOMSetModuleSoundPlayer(KOMModuleSoundPlayer* player)
{
    std::lock_guard hold(g_playerLock);
    g_player = player;
}

void KOMPlayModuleSound(const char16_t* name)
{
    KDKPtr<KOMModuleSoundPlayer> player;
    {
        std::lock_guard hold(g_playerLock);
        player = g_player;
    }
    if (player.IsValid() && name != nullptr) player->Play(name, 0);
}
