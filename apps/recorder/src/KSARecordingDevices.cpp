#include "KSARecordingDevices.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>

std::vector<std::string> KSACaptureDevices()
{
    std::vector<std::string> devices;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return devices;
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* direction = snd_device_name_get_hint(*hint, "IOID");
        // No IOID: both directions. "null" discards what is played and gives silence without a
        // clock of its own: it is what ALSA lists on a machine without a sound card, no microphone.
        if (name != nullptr && (direction == nullptr || std::strcmp(direction, "Input") == 0) &&
            std::strcmp(name, "null") != 0)
            devices.push_back(name);
        std::free(name);
        std::free(direction);
    }
    snd_device_name_free_hint(hints);
    return devices;
}

int KSAFindRecordingDevice(const std::vector<std::string>& devices)
{
    if (devices.empty()) return -1;
    if (devices.size() == 1) return 0;
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i] == "default") return static_cast<int>(i);
    return -1;
}
