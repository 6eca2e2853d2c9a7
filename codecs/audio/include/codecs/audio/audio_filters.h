// The audio filters of the codec library, as its class factory makes them:
// the audio decoder (compressed audio to PCM) and the audio processor (PCM to
// the PCM form a renderer takes).
#pragma once

#include <unknwn.h>
#include <windows.h>

// {812570D7-9791-4EAF-9E08-E7C9609DC211}
extern const CLSID CLSID_OrvalonAudioDecoder;
// {C42CC93B-2B78-4D52-8A3E-C780BE78B3E9}
extern const CLSID CLSID_OrvalonAudioProcessor;

// Both follow IClassFactory::CreateInstance: riid of a new filter, aggregated under outer when given.
HRESULT CreateAudioDecoderFilter(LPUNKNOWN outer, REFIID riid, void** ppv);
HRESULT CreateAudioProcessorFilter(LPUNKNOWN outer, REFIID riid, void** ppv);
