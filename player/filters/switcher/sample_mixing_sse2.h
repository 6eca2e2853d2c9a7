// The SSE2 forms of the 16-bit mix and level stages, and the plain forms they
// must match sample for sample. The public functions in sample_mixing.h pick
// one by the processor's features.
#pragma once

#include "sample_mixing.h"

// MixChannels for every frame of a block: frames apart by srcStep bytes in, dstStep bytes out.
void MixChannelsBlockPlain(SampleFormat format, DWORD mask, int inputChannels, const BYTE* src, int srcStep, BYTE* dst,
                           int dstStep, int frames);
void ScaleSamplesPlain(SampleFormat format, BYTE* data, size_t samples, double gain);

// Built with -msse2; call only when the processor has it.
// Output o of frame f goes to dst + f * dstStep + 2 * o.
void MixFramesPcm16Sse2(const DWORD* masks, int outputs, int inputChannels, const BYTE* src, int srcStep, BYTE* dst,
                        int dstStep, int frames);
void ScalePcm16Sse2(int16_t* data, size_t samples, double gain);
