#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The mean levels of a picture after conversion from its embedded ICC profile
# to sRGB with Pillow's ImageCms (lcms2), relative colorimetric intent, for the
# colour-profile tests:  srgb_means.py FILE
# Prints {"red": M, "green": M, "blue": M, "profile": DESCRIPTION}.
import io
import json
import sys

import numpy as np
from PIL import Image, ImageCms

image = Image.open(sys.argv[1])
icc = image.info.get("icc_profile")
if not icc:
    raise SystemExit("the picture carries no ICC profile")
source = ImageCms.ImageCmsProfile(io.BytesIO(icc))
srgb = ImageCms.createProfile("sRGB")
converted = ImageCms.profileToProfile(image.convert("RGB"), source, srgb,
                                      renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC, outputMode="RGB")
pixels = np.asarray(converted, dtype=np.float64).reshape(-1, 3)
result = {name: float(pixels[:, i].mean()) for i, name in enumerate(("red", "green", "blue"))}
result["profile"] = ImageCms.getProfileDescription(source).strip()
print(json.dumps(result))
