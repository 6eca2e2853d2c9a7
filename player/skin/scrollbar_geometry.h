// The skinned vertical scrollbar's thumb from the list's scroll state.
#pragma once

struct ScrollThumb {
  // Thumb top for a list scroll position and limit; 14 when the list cannot scroll.
  static int TopFromList(int barHeight, int thumbHeight, int limit, int position);
  static int Clamp(int barHeight, int thumbHeight, int top);
  static int Height(int barHeight, int perPage, int itemCount);
  // Pixels the list should move for a dragged thumb top; 0 when the track has no room.
  static int DragDistance(int barHeight, int thumbHeight, int limit, int position, int thumbTop, int itemHeight);
};
