// The DVD subpicture property set a DVD navigator sets on the subpicture decoder's input pin through
// IKsPropertySet: the disc's palette, the button highlight and whether subpictures are drawn at all.
// The set's GUID (AM_KSPROPSETID_DvdSubPic) comes with the system's headers; its properties and
// records do not.
#pragma once

#include <dshow.h>  // IKsPropertySet, AM_KSPROPSETID_DvdSubPic

enum AM_PROPERTY_DVDSUBPIC {
  AM_PROPERTY_DVDSUBPIC_PALETTE = 0,
  AM_PROPERTY_DVDSUBPIC_HLI = 1,
  AM_PROPERTY_DVDSUBPIC_COMPOSIT_ON = 2,
};

// One palette entry in the order the information files keep it: U carries Cr, V carries Cb.
struct AM_DVD_YUV {
  UCHAR Reserved;
  UCHAR Y;
  UCHAR U;
  UCHAR V;
};

struct AM_PROPERTY_SPPAL {
  AM_DVD_YUV sppal[16];
};

// The palette indices and contrasts of the four pixel codes inside the highlight.
struct AM_COLCON {
  UCHAR emph1col : 4;
  UCHAR emph2col : 4;
  UCHAR backcol : 4;
  UCHAR patcol : 4;
  UCHAR emph1con : 4;
  UCHAR emph2con : 4;
  UCHAR backcon : 4;
  UCHAR patcon : 4;
};

// HLISS 0: no highlight. The rectangle is inclusive, on the picture; the times are 90 kHz PTS.
struct AM_PROPERTY_SPHLI {
  USHORT HLISS;
  USHORT Reserved;
  ULONG StartPTM;
  ULONG EndPTM;
  USHORT StartX;
  USHORT StartY;
  USHORT StopX;
  USHORT StopY;
  AM_COLCON ColCon;
};

typedef ULONG AM_PROPERTY_COMPOSIT_ON;

static_assert(sizeof(AM_PROPERTY_SPPAL) == 64, "16 entries of 4 bytes");
static_assert(sizeof(AM_COLCON) == 4, "two bytes of colours, two of contrasts");
static_assert(sizeof(AM_PROPERTY_SPHLI) == 24, "the highlight record");
