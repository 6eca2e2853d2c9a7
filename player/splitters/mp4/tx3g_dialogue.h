// 3GPP timed text to one SSA dialogue line: the sample's text with the style
// of its description and the modifier boxes that follow the text (styles,
// highlight, karaoke, blinking, text box) as override tags, the alignment and
// font as opening tags, and the text box as margins and a clip.
#pragma once

#include <mp4/ap4_sample_entries.h>

#include <windows.h>

#include <string>

struct Tx3gLayout {
  int frameWidth = 0, frameHeight = 0;
  int translationX = 0, translationY = 0;
  int durationMs = 0;
};

// The line "0,0,Text,,L,R,T,B,,{\clip(...)}TEXT"; `box` receives the rectangle the line was laid
// out in (after the text-box modifier and the translation).
std::wstring BuildTx3gDialogue(const std::wstring& text, const AP4_Tx3gDescription& description,
                               const std::wstring& font, const BYTE* modifiers, size_t modifierBytes,
                               const Tx3gLayout& layout, RECT& box);
