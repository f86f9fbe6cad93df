# Shared fixtures: where the built tools and the samples are, and a way to
# run a tool.
import os
import subprocess

import pytest

TOOLS = os.environ.get("QRV_TOOLS_DIR", "")
SAMPLES = os.environ.get("QRV_SAMPLES_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "samples"))


@pytest.fixture
def tool():
    """Runs a built tool; returns (status, stdout bytes, stderr bytes)."""
    if not TOOLS:
        pytest.skip("QRV_TOOLS_DIR is not set")

    def run(name, *args, cwd=None):
        done = subprocess.run([os.path.join(TOOLS, name), *args], cwd=cwd,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return done.returncode, done.stdout, done.stderr

    return run


@pytest.fixture
def sample():
    return os.path.join(SAMPLES, "sample.qrv")
