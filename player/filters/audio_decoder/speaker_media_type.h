// DirectShow media types to the audio kit's speaker formats and back.
#pragma once

#include <dshow_base.h>

#include <audio/speaker_format.h>

// The kit format of an input type (the kit's own conversion); false when the type carries no format the kit names.
bool MediaTypeToSpeaker(const CMediaType& mt, audio::SpeakerFormat& spk);
// An output type for a PCM, float or S/PDIF format, as WAVEFORMATEXTENSIBLE or plain WAVEFORMATEX;
// false for a format no wave format can express.
bool SpeakerToMediaType(const audio::SpeakerFormat& spk, bool extensible, CMediaType& mt);
// The WAVEFORMATEXTENSIBLE speaker bits of a kit channel mask.
DWORD SpeakerMaskToWave(int mask);
