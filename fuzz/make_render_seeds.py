#!/usr/bin/env python3
"""Writes the seed corpus of render_fuzzer (fuzz/corpus/render/): typical frames and hosts, and
a few values a host should never send. The header layout is Scenario::Read's."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "render")


def seed(name, width, height, padding=0, bottom_up=False, back_guard=False, broker=0, app=0,
         fmt=0, fail_alloc=0, order=0, output=0, refuse=0, color=(255, 0, 255, 0), sliders=(30 << 16, 10 << 16, 40 << 16, 10 << 16),
         popup=2, checkbox=0, raw_app=0, raw_format=0, kernels=0, pixels=b""):
    flags = int(bottom_up) | int(back_guard) << 1 | broker << 2 | app << 4 | fmt << 6
    faults = fail_alloc | order << 2 | output << 4 | refuse << 6
    header = bytes([(width + 4) % 90, (height + 3) % 70, padding, flags, faults]) + bytes(color)
    header += struct.pack("<4i", *sliders)  # 16.16 fixed point
    header += struct.pack("<2iIIBB", popup, checkbox, raw_app, raw_format, 7, kernels)
    assert len(header) == 43
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(header + pixels)


def green_screen(count):
    out = bytearray()
    for i in range(count):
        if i % 3:
            out += bytes([(i * 7) % 60, 200 + i % 56, (i * 3) % 60, 255])
        else:
            out += bytes([(i * 37) % 256, (i * 11) % 256, (i * 53) % 256, (i * 5) % 256])
    return bytes(out)


os.makedirs(HERE, exist_ok=True)
px = green_screen(13 * 7)
seed("typical-low", 13, 7, padding=8, pixels=px)
seed("bottom-up-mask-only-high", 13, 7, padding=4, bottom_up=True, back_guard=True, popup=3,
     checkbox=1, pixels=px)
seed("other-host-no-broker", 13, 7, app=2, broker=1, popup=1, pixels=px)
seed("no-suite", 9, 5, broker=2, pixels=px)
seed("format-not-written", 9, 5, fmt=1, pixels=px)
seed("one-pixel", 1, 1, pixels=bytes([0, 255, 0, 255]))
seed("one-row", 40, 1, padding=3, popup=3, pixels=px)
seed("one-column", 1, 30, bottom_up=True, popup=2, pixels=px)
seed("wide", 85, 3, padding=20, pixels=green_screen(85 * 3))
seed("wide-second-kernel-set", 85, 3, padding=20, popup=3, kernels=1, pixels=green_screen(85 * 3))
seed("wide-third-kernel-set", 85, 3, bottom_up=True, popup=3, checkbox=1, kernels=2,
     pixels=green_screen(85 * 3))
seed("values-no-host-sends", 13, 7, sliders=(-5 << 16, 1000 << 16, -(1 << 31), (1 << 31) - 1),
     popup=99, checkbox=-1, pixels=px)
seed("tables-refused", 13, 7, fail_alloc=2, checkbox=1, pixels=px)
seed("render-before-setup", 13, 7, order=2, pixels=px)
seed("output-too-narrow", 13, 7, output=1, pixels=px)
