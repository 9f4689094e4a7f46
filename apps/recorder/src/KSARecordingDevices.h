// The sound capture devices: the ALSA PCMs that can capture, in the order ALSA lists them, but
// not "null" (silence from nowhere, all that ALSA lists without a sound card).
#pragma once

#include <string>
#include <vector>

std::vector<std::string> KSACaptureDevices();

// The device to record from in `devices`: the only one; with several the one named "default"
// (ALSA's default capture, the user's choice); -1 when there is none or no "default".
int KSAFindRecordingDevice(const std::vector<std::string>& devices);
