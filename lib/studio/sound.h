// Sounds of archives made playable in a browser: qrvview's page and the
// studio both turn AIFF into WAV.
#ifndef QRV_STUDIO_SOUND_H
#define QRV_STUDIO_SOUND_H

#include <string>
#include <string_view>

// Converts an uncompressed PCM AIFF file to a PCM WAV file. False (and
// `wav` unchanged) for anything else: AIFF-C, missing or damaged chunks,
// sample sizes over 32 bits, or sample data shorter than the header says.
bool AIFFToWAV(std::string_view aiff, std::string& wav);

// What is said of a sound that AIFFToWAV does not take.
extern const char kNotPlayableSound[];

#endif
