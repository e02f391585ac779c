"""The repository as a fresh clone would have it, for the checks that run commands in a copy."""

import shutil
import subprocess
import tempfile
from pathlib import Path


def repository_files(root):
    """The files of ROOT that git tracks or would track, by their paths relative to ROOT. A
    ROOT that is a copy, not a repository of its own, is read with a repository made for it,
    empty, so that its .gitignore still leaves out what it ignores."""
    listing = ["ls-files", "-z", "--cached", "--others", "--exclude-standard"]
    top = subprocess.run(["git", "-C", str(root), "rev-parse", "--show-toplevel"],
                         capture_output=True, text=True)
    with tempfile.TemporaryDirectory() as empty:
        if top.returncode == 0 and Path(top.stdout.strip()).resolve() == Path(root).resolve():
            command = ["git", "-C", str(root), *listing]
        else:
            subprocess.run(["git", "init", "-q", empty], check=True)
            command = ["git", f"--git-dir={empty}/.git", f"--work-tree={root}", "-C", str(root),
                       *listing]
        listed = subprocess.run(command, capture_output=True, check=True).stdout
    return [name for name in filter(None, listed.decode().split("\0"))
            if Path(root, name).is_file()]


def copy_repository(root, copy):
    """Copies the files of ROOT that git tracks or would track, as they are now, into COPY,
    which is emptied first."""
    shutil.rmtree(copy, ignore_errors=True)
    for name in repository_files(root):
        Path(copy, name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(Path(root, name), Path(copy, name))


def refresh_repository(root, copy):
    """Makes each file of COPY that ROOT's git tracks or would track hold what it holds in
    ROOT, as an editor would: a file that differs is written again, and so is newer than what
    was built from it; the others, and COPY's build trees, are left as they are."""
    for name in repository_files(root):
        source, target = Path(root, name), Path(copy, name)
        if not target.is_file() or target.read_bytes() != source.read_bytes():
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(source, target)
            shutil.copymode(source, target)
