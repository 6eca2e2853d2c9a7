// Per-format sample arithmetic of the audio switcher: summing input
// channels into one speaker, and the level stage's scaling with clamping.
#pragma once

#include <windows.h>

#include <cstdint>

enum class SampleFormat { Pcm8, Pcm16, Pcm24, Pcm32, Float32, Float64, Other };

SampleFormat SampleFormatOf(bool isFloat, int bits);
// Sums the input channels whose bit is set in mask (channels past 17 are not
// looked at) of one frame into one output sample; clamped to the format.
void MixChannels(SampleFormat format, DWORD mask, int inputChannels, const BYTE* frame, BYTE* sample);
// Every output channel of a block at once: output o of each frame sums the channels of masks[o] and goes
// to dst + o x the sample's bytes; frames apart by srcStep bytes in, dstStep bytes out.
void MixChannelsFrames(SampleFormat format, const DWORD* masks, int outputs, int inputChannels, const BYTE* src,
                       int srcStep, BYTE* dst, int dstStep, int frames);
// Every sample of the buffer times gain, clamped to full scale.
void ScaleSamples(SampleFormat format, BYTE* data, size_t samples, double gain);
// One sample as a value in [-1, 1]-ish full scale, for the spectrum display.
double SampleValue(SampleFormat format, const BYTE* p);
