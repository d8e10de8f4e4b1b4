# SPDX-License-Identifier: MIT
# The raw Netpbm maps the oracles read, on their own terms: grey and pix maps
# (P5, P6) with comments anywhere in the header, and PAM (P7), every sample
# as the file stores it. Imported by the oracles beside it.
import numpy as np


def read_header(data):
    """The map's magic, width, height, depth, maxval, and where its samples begin."""
    magic, fields, pam, at = data[:2], [], {}, 2
    if magic not in (b"P5", b"P6", b"P7"):
        raise SystemExit(f"not a raw Netpbm map: {magic!r}")
    while True:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        word = data[at:end].decode()
        at = end
        if magic == b"P7":
            if word == "ENDHDR":
                return (magic, int(pam["WIDTH"]), int(pam["HEIGHT"]), int(pam["DEPTH"]), int(pam["MAXVAL"]),
                        at + 1)
            while data[at:at + 1] in (b" ", b"\t"):
                at += 1
            end = data.index(b"\n", at)
            pam[word] = data[at:end].decode().strip()
            at = end
        else:
            fields.append(int(word))
            if len(fields) == 3:
                width, height, maxval = fields
                return magic, width, height, 3 if magic == b"P6" else 1, maxval, at + 1


def read_samples(data):
    """The samples as stored, in int64, a row a pixel and a column a sample
    (alpha last, where there is one), with the map's magic and maxval."""
    magic, width, height, depth, maxval, at = read_header(data)
    dtype = np.dtype(">u2") if maxval > 255 else np.uint8
    samples = np.frombuffer(data, dtype=dtype, count=width * height * depth, offset=at)
    return samples.reshape(height * width, depth).astype(np.int64), magic, maxval
