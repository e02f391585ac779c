"""The repository as a fresh clone would have it, for the checks that run commands in a copy."""

import shutil
import subprocess
from pathlib import Path


def copy_repository(root, copy):
    """Copies the files of ROOT that git tracks or would track, as they are now, into COPY,
    which is emptied first."""
    listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True).stdout
    shutil.rmtree(copy, ignore_errors=True)
    for name in filter(None, listed.decode().split("\0")):
        path = Path(root, name)
        if path.is_file():
            Path(copy, name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(path, Path(copy, name))
