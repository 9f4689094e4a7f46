#!/usr/bin/env python3
# Writes the editor's three short sounds into canvasedit/sounds as MP3 (the audio player's format):
# 16-bit mono PCM at 22050 Hz, encoded by Debian's ffmpeg.
import math, os, struct, subprocess, tempfile

RATE = 22050
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "canvasedit", "sounds")

def tone(parts):
    """parts: list of (frequency in Hz, seconds); each part fades in and out."""
    samples = []
    for freq, seconds in parts:
        n = int(RATE * seconds)
        for i in range(n):
            envelope = min(1.0, i / 200.0, (n - i) / 400.0)
            samples.append(int(12000 * envelope * math.sin(2 * math.pi * freq * i / RATE)))
    return samples

def write(name, samples):
    data = b"".join(struct.pack("<h", s) for s in samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    header += b"data" + struct.pack("<I", len(data))
    with tempfile.NamedTemporaryFile(suffix=".wav") as wav:
        wav.write(header + data)
        wav.flush()
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", wav.name, "-codec:a", "libmp3lame",
                        "-b:a", "64k", os.path.join(HERE, name)], check=True)

os.makedirs(HERE, exist_ok=True)
write("new_page.mp3", tone([(660, 0.08), (880, 0.10)]))
write("print_page.mp3", tone([(520, 0.06), (520, 0.06), (780, 0.10)]))
write("device_disconnected.mp3", tone([(880, 0.10), (440, 0.16)]))
