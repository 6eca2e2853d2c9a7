// Pictures turned by right angles, plane by plane: the decoder's output step for streams their
// container shows turned (phone videos stored on their side).
#pragma once

#include <codecs/session/picture_converter.h>

// Whether a picture of the layout turns plane by plane (packed 4:2:2 does not: a pair of pixels
// shares its chroma along the row, which a quarter turn makes a column).
bool LayoutTurnsByPlanes(PixelLayout layout);

// `in`, width by height, into `out` turned clockwise by 90, 180 or 270 degrees (height by width for
// a quarter turn). False for a layout that does not turn by planes or another angle.
bool TurnPicture(PixelLayout layout, const PictureView& in, int width, int height, int degrees,
                 const PictureView& out);
