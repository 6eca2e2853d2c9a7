/*
 * Computes a radix-2 Fourier transform by copying the input in bit-reversed order, then merging
 * blocks of 2, 4 and so on up to n within the output arrays. The inverse turns the angle's sign
 * and divides the result by n.
 */
#include <filters/switcher/audio_switcher.h>

#include <cmath>

namespace {

bool FftIsPowerOfTwo(int n) { return n >= 2 && (n & (n - 1)) == 0; }

int FftBitsNeeded(int n) {
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  return bits;
}

int FftReverseBits(int index, int bits) {
  int r = 0;
  for (int i = 0; i < bits; ++i, index >>= 1) r = (r << 1) | (index & 1);
  return r;
}

}  // namespace

void ComputeFft(int n, bool inverse, const double* realIn, const double* imagIn, double* realOut, double* imagOut) {
  if (!realIn || !realOut || !imagOut || !FftIsPowerOfTwo(n)) return;
  const double angle = (inverse ? 2.0 : -2.0) * 3.14159265358979323846;
  const int bits = FftBitsNeeded(n);
  for (int i = 0; i < n; ++i) {
    // With 3 bits, index 3 (011) goes to 6 (110). Because of this scatter the input and output
    // arrays must be separate.
    int j = FftReverseBits(i, bits);
    realOut[j] = realIn[i];
    imagOut[j] = imagIn ? imagIn[i] : 0.0;
  }
  for (int blockSize = 2, blockEnd = 1; blockSize <= n; blockSize <<= 1) {
    double delta = angle / blockSize;
    double sm2 = std::sin(-2 * delta), sm1 = std::sin(-delta);
    double cm2 = std::cos(-2 * delta), cm1 = std::cos(-delta);
    double w = 2 * cm1;
    for (int i = 0; i < n; i += blockSize) {
      // Seeded with the terms for k = -1 and -2, so the first step yields cosine 1 and sine 0.
      // Seeding again for each block keeps rounding errors from building up across blocks.
      double ar[3] = {cm1, cm2, 0}, ai[3] = {sm1, sm2, 0};
      for (int j = i, k = 0; k < blockEnd; ++j, ++k) {
        // Sines and cosines advance by the three-term recurrence.
        ar[2] = ar[1];
        ar[1] = ar[0];
        ar[0] = w * ar[1] - ar[2];
        ai[2] = ai[1];
        ai[1] = ai[0];
        ai[0] = w * ai[1] - ai[2];
        int m = j + blockEnd;
        double tr = ar[0] * realOut[m] - ai[0] * imagOut[m];
        double ti = ar[0] * imagOut[m] + ai[0] * realOut[m];
        realOut[m] = realOut[j] - tr;
        imagOut[m] = imagOut[j] - ti;
        realOut[j] += tr;
        imagOut[j] += ti;
      }
    }
    blockEnd = blockSize;
  }
  if (inverse)
    for (int i = 0; i < n; ++i) {
      realOut[i] /= n;
      imagOut[i] /= n;
    }
}
