// Numeric ids of every resource in OrvalonPlayerResDLL_KOR: dialogs and their controls, menus and
// their commands, images and strings. Shared by the resource script and the player's code.
#pragma once

#include <kor_dialog_ids.h>
#include <kor_menu_ids.h>
#include <kor_string_ids.h>

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Images
#define IDI_MAIN_ICON 128
#define IDC_UNUSED_CURSOR 3009
// Row check images of the file types page: empty box, ticked box, greyed tick, 12x12 each.
#define IDB_CHECK_IMAGES 205

// Version resource numbers, kept beside the ids so the script and the tests agree.
#define KOR_RESOURCE_VERSION_MAJOR 2
#define KOR_RESOURCE_VERSION_MINOR 1
#define KOR_RESOURCE_VERSION_BUILD 3
#define KOR_RESOURCE_VERSION_PATCH 9
