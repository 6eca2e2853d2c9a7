// The About dialog of the player.
#pragma once

void ShowAboutDialog();
