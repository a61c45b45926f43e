"""The Python module linkcore, as built: arrays of any shape and strides
converted to the bytes linkconvert writes for the same pixels, at 8 and 16
bits; the same bytes on any number of threads; a link from a path or from
bytes, or built from two profiles as linkconvert --to builds it; ValueError
with the reason for what cannot be converted.

Run by CTest (tests/python/run_pytest.py) with the module on PYTHONPATH and
LINKCONVERT naming the built program."""

import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

import linkcore
from tiffraw import read_tiff, write_tiff

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE_LINK = str(ROOT / "samples" / "srgb-to-cmyk.icc")
LINKCONVERT = os.environ.get("LINKCONVERT")


def picture(height, width, channels, dtype, seed=1):
    """Photo-like samples: smooth ramps with grain, every channel its own."""
    random = np.random.default_rng(seed)
    top = np.iinfo(dtype).max
    y, x = np.mgrid[0:height, 0:width]
    ramps = [(x * (c + 1) + y * (3 - c)) / (width * (c + 1) + height * 3) for c in range(channels)]
    smooth = np.stack(ramps, axis=-1) * top
    grain = random.normal(0, top / 40, smooth.shape)
    return np.clip(smooth + grain, 0, top).astype(dtype)


def linkconvert(tmp_path, image, depth="keep", link=SAMPLE_LINK):
    """What linkconvert writes for the pixels of `image`, uncompressed."""
    if LINKCONVERT is None:
        pytest.skip("LINKCONVERT does not name the built linkconvert")
    source, converted = tmp_path / "in.tif", tmp_path / "out.tif"
    if converted.exists():
        converted.unlink()
    write_tiff(source, image)
    run = subprocess.run(
        [LINKCONVERT, "-l", link, "--depth", depth, "--compress", "none", "-o", str(converted), str(source)],
        capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return read_tiff(converted)


@pytest.fixture(scope="module")
def link():
    return linkcore.Link(SAMPLE_LINK)


def test_the_link_tells_what_it_converts(link):
    assert (link.input_channels, link.output_channels) == (3, 4)
    assert (link.input_space, link.output_space) == ("RGB ", "CMYK")
    assert link.description == "sRGB to default CMYK press"
    from_bytes = linkcore.Link(pathlib.Path(SAMPLE_LINK).read_bytes())
    assert (from_bytes.input_channels, from_bytes.output_channels) == (3, 4)
    assert linkcore.Link(pathlib.Path(SAMPLE_LINK)).description == link.description


@pytest.mark.parametrize("dtype, out_dtype, depth", [
    (np.uint8, None, "keep"),
    (np.uint16, None, "keep"),
    (np.uint8, np.uint16, "16"),
    (np.uint16, np.uint8, "8"),
])
def test_an_image_converts_to_linkconverts_bytes(tmp_path, link, dtype, out_dtype, depth):
    image = picture(45, 71, 3, dtype)
    expected = linkconvert(tmp_path, image, depth)
    converted = link.convert(image, dtype=out_dtype)
    assert converted.dtype == (out_dtype or dtype)
    assert converted.shape == (45, 71, 4)
    assert np.array_equal(converted, expected)


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16])
def test_any_shape_and_strides_convert_pixel_by_pixel(tmp_path, link, dtype):
    image = picture(24, 40, 3, dtype, seed=2)
    expected = linkconvert(tmp_path, image)
    views = {
        "one pixel": (image[5, 7], expected[5, 7]),
        "a row of pixels": (image[3], expected[3]),
        "a flat list of pixels": (image.reshape(-1, 3), expected.reshape(-1, 4)),
        "a stack of images": (np.stack([image, image[::-1]]), np.stack([expected, expected[::-1]])),
        "every other column": (image[:, ::2], expected[:, ::2]),
        "upside down": (image[::-1], expected[::-1]),
        "transposed": (image.transpose(1, 0, 2), expected.transpose(1, 0, 2)),
        "Fortran order": (np.asfortranarray(image), expected),
        "big-endian": (image.astype(image.dtype.newbyteorder(">")), expected),
        "no pixels": (image[:0], expected[:0]),
    }
    # Channels taken out of a wider array: a stride inside the pixel.
    wide = np.zeros(image.shape[:2] + (6,), dtype)
    wide[..., ::2] = image
    views["channels every other sample"] = (wide[..., ::2], expected)
    for name, (view, want) in views.items():
        converted = link.convert(view)
        assert converted.shape == view.shape[:-1] + (4,), name
        assert converted.dtype == np.dtype(dtype), name
        assert converted.flags.c_contiguous, name
        assert np.array_equal(converted, want), name


def test_threads_give_the_bytes_of_one(link):
    image = picture(300, 1000, 3, np.uint8, seed=3)
    alone = link.convert(image, threads=1)
    for threads in (0, 2, 7, 64):
        assert np.array_equal(link.convert(image, threads=threads), alone), threads


@pytest.mark.parametrize("allowed", ["0", "2"])
def test_threads_the_system_refuses_leave_the_work_to_the_others(link, monkeypatch, allowed):
    """A process limit, as the test hook gives it: the same bytes, converted on
    the threads that started and the caller's, and a warning."""
    image = picture(300, 1000, 3, np.uint8, seed=3)
    alone = link.convert(image, threads=1)
    monkeypatch.setenv("LINK_TEST_REFUSE_THREADS_AFTER", allowed)
    with pytest.warns(RuntimeWarning, match="a thread could not be started"):
        assert np.array_equal(link.convert(image, threads=7), alone)


@pytest.mark.parametrize("array, words", [
    (np.zeros((4, 4), np.uint8), "last axis must hold the link's 3 input channels; its shape is (4, 4)"),
    (np.zeros((2, 3, 1), np.uint16), "its shape is (2, 3, 1)"),
    (np.zeros((), np.uint8), "its shape is ()"),
    (np.zeros((4, 3), np.float32), "samples are float32; only uint8 and uint16"),
    (np.zeros((4, 3), np.int16), "samples are int16"),
    (np.zeros((4, 3), np.uint32), "samples are uint32"),
])
def test_arrays_that_cannot_be_converted_raise_value_error(link, array, words):
    with pytest.raises(ValueError, match=words.replace("(", r"\(").replace(")", r"\)")):
        link.convert(array)


def test_an_output_of_another_type_raises_value_error(link):
    with pytest.raises(ValueError, match="output's samples would be float64"):
        link.convert(np.zeros((2, 3), np.uint8), dtype=np.float64)


def test_links_that_cannot_be_used_raise_value_error_with_linkconverts_reason(tmp_path):
    missing = str(tmp_path / "missing.icc")
    with pytest.raises(ValueError, match="^%s: the profile cannot be opened$" % missing):
        linkcore.Link(missing)
    text = tmp_path / "text.icc"
    text.write_bytes(b"hello")
    with pytest.raises(ValueError, match="shorter than a profile header"):
        linkcore.Link(str(text))
    with pytest.raises(ValueError, match="^<memory>: the file is shorter than a profile header"):
        linkcore.Link(b"hello")
    with pytest.raises(ValueError, match="^%s: the profile cannot be opened: it is a folder$" % tmp_path):
        linkcore.Link(tmp_path)
    # As open() does, rather than opening the path cut at the NUL.
    for path in (SAMPLE_LINK + "\0ignored", pathlib.Path(SAMPLE_LINK + "\0ignored")):
        with pytest.raises(ValueError, match="null"):
            linkcore.Link(path)
    display = pathlib.Path("/usr/share/color/icc/colord/sRGB.icc")
    if display.exists():
        with pytest.raises(ValueError, match="the profile's class is 'mntr'"):
            linkcore.Link(display)


SRGB = pathlib.Path("/usr/share/color/icc/colord/sRGB.icc")                 # colord-data
CMYK = pathlib.Path("/usr/share/color/icc/ghostscript/default_cmyk.icc")   # libgs-common


def test_a_link_built_from_profiles_converts_as_linkconvert_to(tmp_path):
    if LINKCONVERT is None:
        pytest.skip("LINKCONVERT does not name the built linkconvert")
    image = picture(33, 47, 3, np.uint8)
    source, converted = tmp_path / "in.tif", tmp_path / "out.tif"
    write_tiff(source, image)
    run = subprocess.run([LINKCONVERT, "--to", str(CMYK), "--source", str(SRGB), "--intent", "relative", "--bpc",
                          "--compress", "none", "-o", str(converted), str(source)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    expected = read_tiff(converted)
    for source_profile, destination_profile in [(SRGB, CMYK), (SRGB.read_bytes(), CMYK), (str(SRGB), CMYK.read_bytes())]:
        link = linkcore.Link.from_profiles(source_profile, destination_profile, intent="relative", bpc=True)
        assert (link.input_space, link.output_space) == ("RGB ", "CMYK")
        assert np.array_equal(link.convert(image), expected)


@pytest.mark.parametrize("profiles, keywords, words", [
    ((SRGB, CMYK), {"intent": "vivid"}, "the intent 'vivid' is none of perceptual, relative, saturation, absolute"),
    ((SRGB, CMYK), {"preserve_black": "k"}, "preserve_black 'k' is none of none, k-only, k-plane"),
    ((SRGB, SRGB), {"preserve_black": "k-only"}, "%s: black is preserved from CMYK to CMYK" % SRGB),
    ((ROOT / "samples" / "srgb-to-cmyk.icc", CMYK), {}, "it is a device link, not a source profile"),
], ids=["intent", "preserve_black", "black preserved into RGB", "a link as source"])
def test_profiles_that_cannot_make_a_link_raise_value_error(profiles, keywords, words):
    with pytest.raises(ValueError, match=re.escape(words)):
        linkcore.Link.from_profiles(*profiles, **keywords)


def test_the_documented_example_prints_what_the_page_shows():
    page = (ROOT / "docs" / "library.md").read_text()
    start = page.index("```python\n") + len("```python\n")
    end = page.index("```\n", start)
    example = page[start:end]
    shown_at = page.index("```text\n", end) + len("```text\n")
    shown = page[shown_at:page.index("```\n", shown_at)]
    # Run from the repository's folder, as the page says, with the module
    # the tests import.
    run = subprocess.run([sys.executable, "-c", example], cwd=ROOT, capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.path.dirname(linkcore.__file__)))
    assert run.returncode == 0, run.stderr
    assert run.stdout == shown
