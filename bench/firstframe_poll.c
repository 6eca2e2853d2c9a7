/* Waits until a colour covers a part of the X screen: prints the milliseconds from the start given on the
   command line (CLOCK_MONOTONIC nanoseconds) to the first screen that shows it, or -1 after the timeout.
   TOLERANCE (default 8) is the largest difference of a channel still taken as the colour: decoded pictures
   come out of each player's own YUV to RGB conversion. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int close_to(unsigned long pixel, int r, int g, int b, int tolerance) {
  int pr = (int)((pixel >> 16) & 255), pg = (int)((pixel >> 8) & 255), pb = (int)(pixel & 255);
  return abs(pr - r) <= tolerance && abs(pg - g) <= tolerance && abs(pb - b) <= tolerance;
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: firstframe_poll START_NS RGBHEX MIN_PIXELS TIMEOUT_MS POLL_MS [TOLERANCE]\n");
    return 2;
  }
  long long start = atoll(argv[1]);
  unsigned long rgb = strtoul(argv[2], NULL, 16);
  long min_pixels = atol(argv[3]);
  long long deadline = start + atoll(argv[4]) * 1000000LL;
  useconds_t poll = (useconds_t)(atol(argv[5]) * 1000);
  int tolerance = argc > 6 ? atoi(argv[6]) : 8;
  int r = (int)((rgb >> 16) & 255), g = (int)((rgb >> 8) & 255), b = (int)(rgb & 255);
  Display* d = NULL;
  while (!(d = XOpenDisplay(NULL)) && now_ns() < deadline) usleep(poll);
  if (!d) return 1;
  Window root = DefaultRootWindow(d);
  XWindowAttributes wa;
  XGetWindowAttributes(d, root, &wa);
  for (;;) {
    long long t = now_ns();
    XImage* img = XGetImage(d, root, 0, 0, (unsigned)wa.width, (unsigned)wa.height, AllPlanes, ZPixmap);
    long found = 0;
    if (img) {
      /* Every fourth pixel of every fourth row is enough to see a picture of 320x240. */
      for (int y = 0; y < wa.height && found < min_pixels; y += 4)
        for (int x = 0; x < wa.width; x += 4)
          if (close_to(XGetPixel(img, x, y), r, g, b, tolerance)) ++found;
      XDestroyImage(img);
    }
    if (found * 16 >= min_pixels) {
      printf("%lld\n", (t - start) / 1000000LL);
      return 0;
    }
    if (t > deadline) break;
    usleep(poll);
  }
  printf("-1\n");
  return 0;
}
