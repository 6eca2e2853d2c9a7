// The open requests are built by the playlist window.
#pragma once

#include <playlist/window/open_media_data.h>
