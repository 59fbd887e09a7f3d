#!/usr/bin/env python3
"""What the programs and the Windows zip say they were built from:
cmake/commit.cmake names HEAD's commit in a checkout (and whether tracked
files had changes), and in a tree git archive wrote (no repository) the
commit the archive's dist/commit.txt holds (and source-date-epoch.sh its
time); write-zip.py writes the zip's comment. The scratch repository carries this tree's own .gitattributes and
dist/commit.txt, so that the archive case tests the files the release
uses."""

import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
COMMIT_SCRIPT = os.path.join(SOURCE, "cmake", "commit.cmake")


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def built_from(tree, out):
    """commit.cmake run on tree: (commit.txt's line, build_commit.h's text)."""
    subprocess.run(["cmake", f"-DSOURCE={tree}", f"-DOUT={out}", "-P", COMMIT_SCRIPT], check=True)
    with open(os.path.join(out, "commit.txt")) as f, open(os.path.join(out, "build_commit.h")) as h:
        return f.read().strip(), h.read()


class CommitTest(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.repo = os.path.join(self.top, "repo")
        os.makedirs(os.path.join(self.repo, "dist"))
        shutil.copy(os.path.join(SOURCE, ".gitattributes"), self.repo)
        shutil.copy(os.path.join(SOURCE, "dist", "commit.txt"), os.path.join(self.repo, "dist"))
        os.makedirs(os.path.join(self.repo, "scripts"))
        shutil.copy(os.path.join(SOURCE, "scripts", "source-date-epoch.sh"),
                    os.path.join(self.repo, "scripts"))
        with open(os.path.join(self.repo, "main.cpp"), "w") as f:
            f.write("int main() {}\n")
        git(self.top, "init", "-q", self.repo)
        git(self.repo, "add", ".")
        git(self.repo, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "one")
        self.head = git(self.repo, "rev-parse", "HEAD")
        self.out = os.path.join(self.top, "generated")

    def tearDown(self):
        shutil.rmtree(self.top)

    def test_checkout_names_head_and_changes(self):
        line, header = built_from(self.repo, self.out)
        self.assertEqual(line, "commit " + self.head)
        self.assertIn('#define TARNWICK_BUILT_FROM "commit %s"\n' % self.head, header)
        # Unchanged: not written again, so nothing compiles again.
        header_file = os.path.join(self.out, "build_commit.h")
        os.utime(header_file, (1000, 1000))
        built_from(self.repo, self.out)
        self.assertEqual(os.stat(header_file).st_mtime, 1000)
        # A file git does not track is no change to the commit's tree.
        with open(os.path.join(self.repo, "notes.txt"), "w") as f:
            f.write("scratch\n")
        self.assertEqual(built_from(self.repo, self.out)[0], "commit " + self.head)
        with open(os.path.join(self.repo, "main.cpp"), "a") as f:
            f.write("// changed\n")
        self.assertEqual(built_from(self.repo, self.out)[0],
                         "commit %s, with changes not committed" % self.head)

    def test_archive_names_its_commit(self):
        tar = subprocess.run(["git", "-C", self.repo, "archive", "--format=tar", "HEAD"],
                             check=True, capture_output=True).stdout
        unpacked = os.path.join(self.top, "unpacked")
        with tarfile.open(fileobj=io.BytesIO(tar)) as t:
            t.extractall(unpacked)
        self.assertEqual(built_from(unpacked, self.out)[0], "commit " + self.head)
        # The commit's time is the build's one recorded time there too.
        epoch = subprocess.run([os.path.join(unpacked, "scripts", "source-date-epoch.sh")],
                               check=True, capture_output=True, text=True,
                               env={k: v for k, v in os.environ.items()
                                    if k != "SOURCE_DATE_EPOCH"}).stdout.strip()
        self.assertEqual(epoch, git(self.repo, "log", "-1", "--format=%ct"))
        # Unpacked inside a repository (here the same one, a commit later):
        # the archive's commit, not that repository's HEAD.
        inside = os.path.join(self.repo, "unpacked")
        shutil.copytree(unpacked, inside)
        git(self.repo, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q",
            "--allow-empty", "-m", "two")
        self.assertEqual(built_from(inside, self.out)[0], "commit " + self.head)
        # A tree copied without git archive: the placeholder is no commit.
        copied = os.path.join(self.top, "copied")
        shutil.copytree(self.repo, copied, ignore=shutil.ignore_patterns(".git"))
        self.assertEqual(built_from(copied, self.out)[0], "an unknown commit")


class ZipCommentTest(unittest.TestCase):
    def test_comment_is_the_file(self):
        with tempfile.TemporaryDirectory() as top:
            folder = os.path.join(top, "tarnwick-1.0.0-win64")
            os.makedirs(folder)
            with open(os.path.join(folder, "README.txt"), "wb") as f:
                f.write(b"text\r\n")
            comment = os.path.join(top, "comment.txt")
            with open(comment, "wb") as f:
                f.write(b"Tarnwick 1.0.0 for Windows, built from commit 0123abcd\r\n")
            out = os.path.join(top, "out.zip")
            subprocess.run([sys.executable, os.path.join(SOURCE, "scripts", "write-zip.py"),
                            "--time", "1797220430", "--comment-file", comment, out, folder],
                           check=True)
            with zipfile.ZipFile(out) as z:
                self.assertEqual(z.comment,
                                 b"Tarnwick 1.0.0 for Windows, built from commit 0123abcd\r\n")


if __name__ == "__main__":
    unittest.main()
