#!/usr/bin/env python3
"""Known-answer vectors of the settings value cipher, from a separate implementation of the MD5
compression step (RFC 1321). Run once; its output is pasted into cipher_test.cpp.

Usage: mdc_vectors.py
"""
import math
import struct

K1 = bytes.fromhex("6b2f9e0c17a4d853f26e91c07b5a7d8e4f1c62b9a07d35e8c4f19b62d0a7e3c5"
                   "8f1b46d29e0a7c35b81f4d6e92a0c7b3")
K2 = bytes.fromhex("d94e1a7c30b6f28e5c0d7a19e4b36f82a5c1e07d9b4f3a68c2e51b0d7f49b3e6"
                   "c18b5d2f0a97e4c63b18d5f2a09e7c4b")

SHIFTS = [7, 12, 17, 22] * 4 + [5, 9, 14, 20] * 4 + [4, 11, 16, 23] * 4 + [6, 10, 15, 21] * 4
SINES = [int(abs(math.sin(i + 1)) * 2**32) & 0xFFFFFFFF for i in range(64)]


def rotl(x, n):
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def compress(block):
    """The compression step on the standard chaining value; no padding, no length."""
    assert len(block) == 64
    m = struct.unpack("<16I", block)
    iv = (0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476)
    a, b, c, d = iv
    for i in range(64):
        if i < 16:
            f, g = (b & c) | (~b & d), i
        elif i < 32:
            f, g = (d & b) | (~d & c), (5 * i + 1) % 16
        elif i < 48:
            f, g = b ^ c ^ d, (3 * i + 5) % 16
        else:
            f, g = c ^ (b | (~d & 0xFFFFFFFF)), (7 * i) % 16
        f = (f + a + SINES[i] + m[g]) & 0xFFFFFFFF
        a, d, c = d, c, b
        b = (b + rotl(f, SHIFTS[i])) & 0xFFFFFFFF
    return struct.pack("<4I", *((x + y) & 0xFFFFFFFF for x, y in zip(iv, (a, b, c, d))))


def xor(x, y):
    return bytes(p ^ q for p, q in zip(x, y))


def encipher(block, k2=K2):
    left, right = block[:16], block[16:]
    x = xor(right, compress(left + K1))
    y = xor(left, compress(x + k2))
    z = xor(x, compress(y + K1))
    return z + y


def c_array(data):
    return ", ".join(f"0x{b:02x}" for b in data)


def main():
    print("F(00..0f, K1):", c_array(compress(bytes(range(16)) + K1)))
    cases = {
        "zeros": bytes(32),
        "counting": bytes(range(32)),
        "text": b"0,0,0,0,2,0,2.000000,3.000000,0x".ljust(32, b"\0"),
    }
    for name, plain in cases.items():
        print(f"{name}:", c_array(encipher(plain)))
    print("byte 0x41 then 31 zeros:", c_array(encipher(b"A" + bytes(31))))


if __name__ == "__main__":
    main()
