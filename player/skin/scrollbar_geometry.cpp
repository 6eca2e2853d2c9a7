/*
 * Maps list scroll state to thumb pixels and back, reserving 13 pixels at each end of the bar.
 */
#include "scrollbar_geometry.h"

namespace {

double Ratio(int h, int thumb, int limit) { return limit ? static_cast<double>(h - thumb - 26) / limit : 0; }

}  // namespace

int ScrollThumb::TopFromList(int h, int thumb, int limit, int position) {
  if (limit == 0) return 14;
  // With h 226, thumb 50 and limit 100 the ratio is 1.5, so position 40 gives 60 + 13 = 73.
  return static_cast<int>(Ratio(h, thumb, limit) * position) + 13;
}

int ScrollThumb::Clamp(int h, int thumb, int top) {
  // The top check comes second, so it wins when the bar is too short.
  if (top + thumb > h - 13) top = h - thumb - 14;
  if (top < 13) top = 14;
  return top;
}

int ScrollThumb::Height(int h, int perPage, int count) {
  int height = count > 0 ? static_cast<int>(static_cast<double>(perPage) * (h - 26) / count) : 15;
  return height < 15 ? 15 : height;
}

int ScrollThumb::DragDistance(int h, int thumb, int limit, int position, int top, int itemHeight) {
  double r = Ratio(h, thumb, limit);
  // A full track gives no ratio to divide by: the drag asks for nothing.
  if (r <= 0) return 0;
  return itemHeight * (static_cast<int>((top - 13) / r) - position);
}
