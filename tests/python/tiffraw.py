"""Uncompressed, interleaved, single-strip TIFFs written from numpy arrays and
read back into them, enough to hand linkconvert the same pixels as the module
and to read what it wrote with --compress none (any strips, little-endian)."""

import struct

import numpy as np

_SHORT, _LONG = 3, 4
# Photometric interpretation by channel count: grey, RGB, else separated.
_PHOTOMETRIC = {1: 1, 3: 2}


def write_tiff(path, image, photometric=None):
    """Writes a (height, width, channels) uint8 or uint16 array."""
    height, width, channels = image.shape
    bits = image.dtype.itemsize * 8
    pixels = np.ascontiguousarray(image, dtype=image.dtype.newbyteorder("<")).tobytes()
    if photometric is None:
        photometric = _PHOTOMETRIC.get(channels, 5)
    entries = [
        (256, _LONG, 1, width),
        (257, _LONG, 1, height),
        (258, _SHORT, channels, None),  # BitsPerSample, placed below
        (259, _SHORT, 1, 1),
        (262, _SHORT, 1, photometric),
        (273, _LONG, 1, None),  # StripOffsets
        (277, _SHORT, 1, channels),
        (278, _LONG, 1, height),
        (279, _LONG, 1, len(pixels)),
        (284, _SHORT, 1, 1),
    ]
    directory_size = 2 + 12 * len(entries) + 4
    bits_at = 8 + directory_size
    bits_field = struct.pack("<%dH" % channels, *([bits] * channels))
    pixels_at = bits_at + len(bits_field) + (len(bits_field) & 1)
    out = bytearray(b"II" + struct.pack("<HI", 42, 8) + struct.pack("<H", len(entries)))
    for tag, kind, count, value in entries:
        if tag == 258:
            if channels <= 2:
                field = bits_field.ljust(4, b"\0")
            else:
                field = struct.pack("<I", bits_at)
        elif tag == 273:
            field = struct.pack("<I", pixels_at)
        elif kind == _SHORT:
            field = struct.pack("<HH", value, 0)
        else:
            field = struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + field
    out += struct.pack("<I", 0)
    out += bits_field.ljust(pixels_at - bits_at, b"\0")
    out += pixels
    with open(path, "wb") as file:
        file.write(out)


def read_tiff(path):
    """The first page of an uncompressed, interleaved little-endian TIFF as a
    (height, width, channels) array."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:4] == b"II*\0", "a little-endian classic TIFF"
    (directory,) = struct.unpack_from("<I", data, 4)
    (count,) = struct.unpack_from("<H", data, directory)
    fields = {}
    for index in range(count):
        tag, kind, number, _ = struct.unpack_from("<HHII", data, directory + 2 + 12 * index)
        size = {_SHORT: 2, _LONG: 4}.get(kind)
        if size is None:
            continue
        at = directory + 2 + 12 * index + 8
        if size * number > 4:
            (at,) = struct.unpack_from("<I", data, at)
        fields[tag] = struct.unpack_from("<%d%s" % (number, "H" if kind == _SHORT else "I"), data, at)
    assert fields[259][0] == 1, "uncompressed"
    assert fields.get(284, (1,))[0] == 1, "interleaved"
    width, height, channels = fields[256][0], fields[257][0], fields.get(277, (1,))[0]
    bits = fields[258][0]
    strips = b"".join(data[offset:offset + size] for offset, size in zip(fields[273], fields[279]))
    return np.frombuffer(strips, dtype="<u%d" % (bits // 8)).reshape(height, width, channels)
