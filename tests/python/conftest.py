# What the Python tests share: the build's command and fixture writer (from
# the environment ctest sets), the samples, and decks written on demand.
import os
import pathlib
import subprocess

import pytest

SAMPLES = pathlib.Path(os.environ.get(
    "DF_SAMPLES", pathlib.Path(__file__).resolve().parents[1] / "samples"))


def _tool(name):
    path = os.environ.get(name)
    if not path:
        pytest.skip("%s is not set (the tests run under ctest)" % name)
    return path


@pytest.fixture(scope="session")
def cli():
    return _tool("DF_CLI")


@pytest.fixture(scope="session")
def fixture_tool():
    return _tool("DF_FIXTURE_TOOL")


@pytest.fixture(scope="session")
def decks(tmp_path_factory, fixture_tool):
    """decks(name) -> the path of the named fixture, written once."""
    root = tmp_path_factory.mktemp("decks")

    def make(name, *options):
        path = root / ("%s%s.ppt" % (name, "".join(options).replace("-", "_")))
        if not path.exists():
            if name == "large":
                subprocess.run([fixture_tool, "make-large", *options, str(path)], check=True,
                               stdout=subprocess.DEVNULL)
            else:
                subprocess.run([fixture_tool, name, str(path)], check=True,
                               stdout=subprocess.DEVNULL)
        return path

    return make


def run_cli(cli, *arguments):
    """The command's exit status and standard output (bytes)."""
    done = subprocess.run([cli, *map(str, arguments)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    return done.returncode, done.stdout
