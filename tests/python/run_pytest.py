"""Runs the Python module's tests with pytest; CTest counts exit code 77 as a
skip, given when pytest or numpy is not installed (Debian: python3-pytest,
python3-numpy)."""

import os
import sys

try:
    import numpy  # noqa: F401
    import pytest
except ImportError as missing:
    print("skipped: %s (Debian: python3-pytest python3-numpy)" % missing)
    sys.exit(77)

# No cache folder in the source tree; the tests' own temporary folders.
sys.exit(pytest.main([os.path.dirname(os.path.abspath(__file__)), "-q", "-p", "no:cacheprovider"]))
