#!/usr/bin/env python3
"""make release and make release-check on a clean clone of the tree's HEAD,
with a throwaway signing key in a GnuPG home of the test's own.

The release is the parts CI can afford: the package and the source tarball
(RELEASE_PARTS=deb); the Windows zip and the site go through the same
script, each built by its own make target. It checks that:

- the release holds the package, the source tarball, SHA256SUMS and
  SHA256SUMS.asc, and nothing else;
- sha256sum -c and gpg --verify pass on them;
- the source tarball is the commit, under tarnwick-VERSION/, and a second
  release of the same commit gives the same tarball, byte for byte;
- make release-check passes: the tarball builds the same package;
- a changed file, or sums that no longer match their signature, fail it;
- a tree with uncommitted changes is refused.

Usage: release_test.py SOURCE_DIR VERSION [JOBS]
Exit 77 (skipped) without git or gpg.
"""
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def make(clone, env, *args):
    result = run(["make", "-C", clone, "--no-print-directory", *args], env=env)
    return result


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    source, version = sys.argv[1], sys.argv[2]
    jobs = sys.argv[3] if len(sys.argv) > 3 else str(os.cpu_count() or 2)
    for tool in ("git", "gpg", "sha256sum"):
        if not shutil.which(tool):
            print(f"skipped: no {tool}")
            return 77

    scratch = tempfile.mkdtemp(prefix="tarnwick-release-test.")
    try:
        clone = os.path.join(scratch, "clone")
        result = run(["git", "clone", "--quiet", "--no-hardlinks", source, clone])
        if result.returncode != 0:
            print("cannot clone the tree: " + result.stderr)
            return 1
        env = dict(os.environ)
        env.pop("SOURCE_DATE_EPOCH", None)
        env["GNUPGHOME"] = os.path.join(scratch, "gnupg")
        os.mkdir(env["GNUPGHOME"], 0o700)
        result = run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key",
                      "Tarnwick release test <release-test@example.org>", "ed25519", "sign",
                      "never"], env=env)
        check(result.returncode == 0, "gpg cannot make a key: " + result.stderr)
        listing = run(["gpg", "--batch", "--with-colons", "--list-secret-keys"], env=env).stdout
        key = next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:"))

        release = os.path.join(clone, "build-release")
        result = make(clone, env, "release", "RELEASE_PARTS=deb", f"GPG_KEY={key}",
                      f"JOBS={jobs}")
        check(result.returncode == 0, f"make release exits with {result.returncode}: "
              + result.stdout[-2000:] + result.stderr[-2000:])
        if result.returncode != 0:
            return 1
        deb = f"tarnwick_{version}_amd64.deb"
        tarball = f"tarnwick-{version}.tar.gz"
        names = sorted(os.listdir(release))
        check(names == sorted([deb, tarball, "SHA256SUMS", "SHA256SUMS.asc"]),
              f"the release holds {names}")
        with open(os.path.join(release, "SHA256SUMS")) as f:
            summed = sorted(line.split("  ", 1)[1].strip() for line in f)
        check(summed == sorted([deb, tarball]), f"SHA256SUMS lists {summed}")
        result = run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=release)
        check(result.returncode == 0, "sha256sum -c: " + result.stdout + result.stderr)
        result = run(["gpg", "--batch", "--verify", "SHA256SUMS.asc", "SHA256SUMS"], cwd=release,
                     env=env)
        check(result.returncode == 0, "gpg --verify: " + result.stderr)
        with open(os.path.join(release, "SHA256SUMS.asc")) as f:
            check(f.read().startswith("-----BEGIN PGP SIGNATURE-----"),
                  "SHA256SUMS.asc is not an armoured signature")

        # The tarball is the commit's tree under tarnwick-VERSION/.
        prefix = f"tarnwick-{version}/"
        with tarfile.open(os.path.join(release, tarball)) as t:
            members = t.getmembers()
        tracked = run(["git", "-C", clone, "ls-files"]).stdout.split()
        files = sorted(m.name[len(prefix):] for m in members if not m.isdir())
        check(all(m.name.startswith(prefix) or m.name + "/" == prefix for m in members),
              "a tarball member lies outside " + prefix)
        check(files == sorted(tracked), "the tarball's files are not the commit's")

        # The same commit gives the same tarball.
        again = os.path.join(scratch, "again")
        result = make(clone, env, "release", "RELEASE_PARTS=", f"RELEASE={again}")
        check(result.returncode == 0, "a release without parts: " + result.stderr)
        with open(os.path.join(release, tarball), "rb") as a, \
                open(os.path.join(again, tarball), "rb") as b:
            check(a.read() == b.read(), "two releases of one commit give different tarballs")
        check(sorted(os.listdir(again)) == sorted([tarball, "SHA256SUMS"]),
              f"an unsigned release without parts holds {sorted(os.listdir(again))}")

        result = make(clone, env, "release-check", f"JOBS={jobs}")
        check(result.returncode == 0, f"make release-check exits with {result.returncode}: "
              + result.stdout[-2000:] + result.stderr[-2000:])
        check("byte for byte" in result.stdout, "release-check did not build the package: "
              + result.stdout)

        # Damage found: a changed file; sums changed after they were signed.
        def grow(data):
            return data + b"\0"

        def reorder(data):  # still right for every file, but not what was signed
            return b"".join(reversed(data.splitlines(keepends=True)))

        cases = [
            ("a changed package", deb, grow, "a file differs from SHA256SUMS"),
            ("sums changed after signing", "SHA256SUMS", reorder, "does not verify"),
        ]
        for what, damaged, damage, said in cases:
            copy = os.path.join(scratch, "damaged")
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(release, copy)
            with open(os.path.join(copy, damaged), "rb") as f:
                data = f.read()
            with open(os.path.join(copy, damaged), "wb") as f:
                f.write(damage(data))
            result = make(clone, env, "release-check", f"RELEASE={copy}")
            check(result.returncode != 0, f"{what}: release-check passes")
            check(said in result.stderr, f"{what}: release-check says {result.stderr!r}")

        # A tree with changes not committed is refused.
        with open(os.path.join(clone, "NEWS.md"), "a") as f:
            f.write("\n")
        result = make(clone, env, "release", "RELEASE_PARTS=", f"RELEASE={again}")
        check(result.returncode != 0 and "not committed" in result.stderr,
              f"a changed tree: make release exits with {result.returncode}: {result.stderr}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    if failures:
        return 1
    print("ok: release, sums, signature, tarball, release-check")
    return 0


if __name__ == "__main__":
    sys.exit(main())
