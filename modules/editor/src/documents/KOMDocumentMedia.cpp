#include "KOMDocumentMedia.h"

#include <mutex>

#include "kdk/KDKModule.h"
#include "kdk/KDKMultimediaDeclarations.h"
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
    if (name == nullptr) return;
    if (player.IsValid()) {
        player->Play(name, 0);
        return;
    }
    // The module's own sound table, played on the multimedia module's audio player without waiting.
    KDKPtr<KMSAudioClip> clip;
    KDKPtr<KMSAudioPlayer> audio;
    if (!KDKGetAudioClip(name, &clip) || !KDKMultimediaSystem.IsValid() ||
        !KDKMultimediaSystem->GetAudioPlayer(&audio) || !audio.IsValid())
        return;
    audio->PlayClip(clip.Get(), 0);
}
