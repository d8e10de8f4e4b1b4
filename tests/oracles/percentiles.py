#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# numpy's percentiles of the pixels a list of level counts describes, for the
# percentile tests: reads JSON lists of counts, one a line, from standard input
# and prints for each a JSON list of the levels at 0.1, 1, 5, 25, 50, 75, 95,
# 99 and 99.9 %: the lowest level at which the empirical distribution reaches
# the share, which is pixel ceil(n * p / 100) of the n in order. That index is
# taken in whole numbers: numpy's own "inverted_cdf" works in floating point,
# and 99.9 / 100 * 1000 lands above 999, one pixel past the edge.
import json
import sys

import numpy as np

THOUSANDTHS = [1, 10, 50, 250, 500, 750, 950, 990, 999]

for line in sys.stdin:
    counts = json.loads(line)
    pixels = np.sort(np.repeat(np.arange(len(counts)), counts))
    n = pixels.size
    if n == 0:
        print(json.dumps([0] * len(THOUSANDTHS)))
        continue
    print(json.dumps([int(pixels[-(-n * t // 1000) - 1]) for t in THOUSANDTHS]))
