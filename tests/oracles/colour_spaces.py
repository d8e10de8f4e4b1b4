#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Independent values of the colour spaces Prism shows, for the colour space
# tests: reads "R G B" lines of sRGB-encoded samples 0 to 1 from standard input
# and prints, for each, the values in the order luma, relative luminance,
# H S V, H S L, L* a* b*, Y' Cb Cr, C M Y K. Conventions checked against the
# libraries' own documents: skimage's rgb2ycbcr is studio range (Y' 16 to 235,
# Cb and Cr 16 to 240 about 128), so it is mapped back to full range; its
# rgb2hsv gives hue 0 to 1; its rgb2xyz decodes sRGB to linear light first, so
# its Y is the relative luminance; rgb2lab is D65 with the 2-degree observer.
# HSL is Python's colorsys (which names it HLS and orders it h, l, s); naive
# CMYK has no library to hand and is numpy over its formula.
import colorsys
import sys

import numpy as np
from skimage import color

rgb = np.array([[float(v) for v in line.split()] for line in sys.stdin if line.strip()], dtype=np.float64)
image = rgb.reshape(1, -1, 3)

ycbcr = color.rgb2ycbcr(image)[0]
luma = (ycbcr[:, 0] - 16) / 219
cb = (ycbcr[:, 1] - 128) / 224
cr = (ycbcr[:, 2] - 128) / 224
luminance = color.rgb2xyz(image)[0][:, 1]
hsv = color.rgb2hsv(image)[0]
lab = color.rgb2lab(image, illuminant="D65", observer="2")[0]
k = 1 - rgb.max(axis=1)
white = np.where(k < 1, 1 - k, 1)
cmy = np.where((k < 1)[:, None], (white[:, None] - rgb) / white[:, None], 0)

for i, (r, g, b) in enumerate(rgb):
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    values = [luma[i], luminance[i], hsv[i, 0] * 360, hsv[i, 1], hsv[i, 2], h * 360, s, l,
              lab[i, 0], lab[i, 1], lab[i, 2], luma[i], cb[i], cr[i], cmy[i, 0], cmy[i, 1], cmy[i, 2], k[i]]
    print(" ".join(repr(float(v)) for v in values))
