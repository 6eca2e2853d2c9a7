// The player as a Windows AutoPlay handler for video files, music files, audio CDs and DVD movies.
#pragma once

#include <windows.h>

enum AutoPlayKind { kAutoPlayVideoFiles = 0, kAutoPlayMusicFiles = 1, kAutoPlayCdAudio = 2, kAutoPlayDvdMovie = 3 };
constexpr int kAutoPlayKindCount = 4;

// Registering writes the verb, the handler and the event value; unregistering removes only the event
// value. Nothing happens before Windows XP (`xp_or_later` clear) or for a kind outside 0..3.
void SetAutoPlayHandler(int kind, bool register_it, bool xp_or_later);
bool IsAutoPlayHandlerSet(int kind);
