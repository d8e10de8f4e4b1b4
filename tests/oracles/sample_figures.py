# SPDX-License-Identifier: MIT
# The figures the oracles give of one channel's samples, counted with numpy in
# whole numbers where they can be. Imported by the oracles beside it.
import numpy as np

# Each percentile's name and its place in thousandths: pixel ceil(n * p / 100)
# of the n in order, the index in whole numbers (numpy's "inverted_cdf" computes
# it in floating point, one pixel off at 99.9 %).
PERCENTILES = [("0.1", 1), ("1", 10), ("5", 50), ("25", 250), ("50", 500), ("75", 750), ("95", 950),
               ("99", 990), ("99.9", 999)]


def figures(levels, count=256, top="at255"):
    """pixels, mean, sd (population), min, max, median (lower), mode (lowest
    of the most frequent), at0, the pixels at the top level (as `top`), the
    percentiles and the `count` counts of the levels."""
    counts = np.bincount(levels, minlength=count)
    n = int(levels.size)
    ordered = np.sort(levels)
    return {
        "pixels": n,
        "mean": float(levels.mean()),
        "sd": float(levels.std()),
        "min": int(levels.min()),
        "max": int(levels.max()),
        "median": int(ordered[(n + 1) // 2 - 1]),
        "mode": int(np.argmax(counts)),
        "at0": int(counts[0]),
        top: int(counts[count - 1]),
        "percentiles": {name: int(ordered[-(-n * t // 1000) - 1]) for name, t in PERCENTILES},
        "counts": [int(c) for c in counts],
    }
