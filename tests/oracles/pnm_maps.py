#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes a grey or pix map of random samples (deterministic) and prints, as
# JSON, the 256 counts of each channel at round(x * 255 / maxval), halves up,
# of the pixels the file holds whole (the rest, cut off, count at level 0).
#   pnm_maps.py PATH TYPE MAXVAL WIDTH HEIGHT [KEEP_BYTES]
import json
import sys

import numpy as np

path, kind, maxval, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
keep = int(sys.argv[6]) if len(sys.argv) > 6 else None
channels = 1 if kind in ("P2", "P5") else 3
rng = np.random.default_rng(maxval * 7 + channels)
samples = rng.integers(0, maxval + 1, size=(height, width, channels), dtype=np.int64)
header = f"{kind}\n# made for a test\n{width} {height}\n{maxval}\n".encode()
if kind in ("P2", "P3"):
    body = "\n".join(" ".join(str(v) for v in row.ravel()) for row in samples).encode() + b"\n"
else:
    body = samples.astype(">u2" if maxval > 255 else np.uint8).tobytes()
data = header + body
if keep is not None:
    data = data[: len(header) + keep]
with open(path, "wb") as f:
    f.write(data)

levels = (samples * 510 + maxval) // (2 * maxval)
if keep is not None:  # whole pixels only, for a raw map
    sample_bytes = 2 if maxval > 255 else 1
    whole = keep // (sample_bytes * channels)
    flat = levels.reshape(-1, channels)
    flat[whole:] = 0
    levels = flat.reshape(levels.shape)
names = ["red", "green", "blue"]
counts = {}
for c, name in enumerate(names):
    channel = levels[:, :, 0 if channels == 1 else c]
    counts[name] = np.bincount(channel.ravel(), minlength=256).tolist()
print(json.dumps(counts))
