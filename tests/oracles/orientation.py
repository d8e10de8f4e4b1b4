#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# JPEGs with an EXIF orientation, and how they look turned, for the inspector's
# orientation tests.
#   orientation.py make FILE.jpg WIDTH HEIGHT ORIENTATION
# writes a JPEG (quality 95, 4:4:4) whose every pixel differs from its
# neighbours (red across, green down, blue across the diagonal), its EXIF
# orientation tag (0x0112) set by Pillow.
#   orientation.py shown FILE.jpg OUT.png
# decodes FILE with djpeg -dct float (as Prism decodes it) and writes it as
# Pillow's ImageOps.exif_transpose turns it by the tag Pillow reads from FILE.
import io
import subprocess
import sys

from PIL import Image, ImageOps

mode = sys.argv[1]
if mode == "make":
    path, width, height, orientation = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    image = Image.new("RGB", (width, height))
    image.putdata([((x * 239) // max(1, width - 1), (y * 223) // max(1, height - 1), ((x + 2 * y) * 37) % 256)
                   for y in range(height) for x in range(width)])
    exif = Image.Exif()
    exif[0x0112] = orientation
    image.save(path, quality=95, subsampling=0, exif=exif.tobytes())
elif mode == "shown":
    path, out = sys.argv[2], sys.argv[3]
    pnm = subprocess.run(["djpeg", "-dct", "float", "-pnm", path], check=True, capture_output=True).stdout
    decoded = Image.open(io.BytesIO(pnm)).convert("RGB")
    # exif_transpose reads the tag from the image's own EXIF: the file's.
    decoded.info["exif"] = Image.open(path).info["exif"]
    turned = ImageOps.exif_transpose(decoded)
    turned.save(out)
else:
    sys.exit("usage: orientation.py make FILE W H O | shown FILE OUT")
