// The calibration's feedback sound: a system sound of the multimedia module, played on its audio
// player without waiting, and nothing at all without the module, the sound or the player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KOSModuleInteractiveImpl.h"
#include "KOSRefCounted.h"
#include "kdk/KDKMultimediaDeclarations.h"

namespace {

class SoundTestClip final : public KOSRefCounted<KMSAudioClip> {
public:
    explicit SoundTestClip(std::u16string name) : name(std::move(name)) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSAudioClip, IID_KOSObject, IID_KOSInterface);
    }
    bool Clone(KOSObject** out) override
    {
        *out = nullptr;
        return false;
    }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KMSAudioClip; }
    bool SaveTo(KOSIO*, const char16_t*) override { return false; }
    const std::u16string name;
};

// Records each play: the clip's sound name and the flags.
class SoundTestPlayer final : public KOSRefCounted<KMSAudioPlayer> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSAudioPlayer, IID_KOSInterface);
    }
    uint32_t GetVolume() override { return 0; }
    bool IsMuted() override { return false; }
    bool IsEnabled() override { return true; }
    bool SetVolume(uint32_t) override { return false; }
    bool SetMute(bool) override { return false; }
    bool SetEnabled(bool) override { return false; }
    bool PlayClip(KMSAudioClip* clip, uint32_t flags) override
    {
        played.push_back({static_cast<SoundTestClip*>(clip)->name, flags});
        return true;
    }
    bool PlayQueue(uint32_t) override { return false; }
    bool Stop() override { return false; }
    bool Enqueue(KMSAudioClip*) override { return false; }
    bool ClearQueue() override { return false; }
    std::vector<std::pair<std::u16string, uint32_t>> played;
};

// Knows the four system sounds by name; the player is optional.
class SoundTestSystem final : public KOSRefCounted<KMSMultimediaSystem> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaSystem, IID_KOSInterface);
    }
    bool GetAudioPlayer(KMSAudioPlayer** out) override
    {
        *out = player;
        if (player != nullptr) player->AddRef();
        return player != nullptr;
    }
    bool CreateSystemAudioClip(const char16_t* name, KMSAudioClip** out) override
    {
        const std::u16string wanted = name != nullptr ? name : u"";
        *out = nullptr;
        if (wanted.rfind(u"SND_SYSTEM_", 0) != 0) return false;
        *out = new SoundTestClip(wanted);
        return true;
    }
    KMSAudioPlayer* player = nullptr;
};

TEST(SystemSound, PlaysTheNamedSystemSoundWithoutWaitingOrNothing)
{
    SoundTestPlayer player;
    SoundTestSystem system;
    system.player = &player;
    EXPECT_TRUE(KISPlaySystemSound(&system, u"SND_SYSTEM_INFORMATION"));
    ASSERT_EQ(player.played.size(), 1u);
    EXPECT_EQ(player.played[0].first, u"SND_SYSTEM_INFORMATION");
    EXPECT_EQ(player.played[0].second, 0u) << "the calibration does not wait for its sound";

    EXPECT_FALSE(KISPlaySystemSound(&system, u"NO_SUCH_SOUND"));
    EXPECT_FALSE(KISPlaySystemSound(nullptr, u"SND_SYSTEM_INFORMATION"));
    system.player = nullptr;
    EXPECT_FALSE(KISPlaySystemSound(&system, u"SND_SYSTEM_INFORMATION"));
    EXPECT_EQ(player.played.size(), 1u);
}

} // namespace
