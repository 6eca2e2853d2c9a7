// The title set of a DVD folder that holds the main feature, for playing it without a DVD navigator.
#pragma once

#include <string>

// `place` is a VIDEO_TS folder, the folder or disc root above one, or a file in a VIDEO_TS folder (such as
// VIDEO_TS.IFO). Gives the information file (VTS_nn_0.IFO) of the title set whose title VOBs are the
// largest, or an empty text when there is none.
std::wstring MainTitleSetInformationFile(const std::wstring& place);
