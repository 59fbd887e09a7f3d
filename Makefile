# make run    build the demo (installing what is missing) and run it
# make test   the test tools too, then the whole test suite
# make check  the fast unit tests only (CTest label unit), for the edit loop
# make golden write the golden record (tests/golden/) again from a fresh walk
# make web    the demo as a static web site in build-web/site (make serve-web serves it;
#              SITE_URL=https://... names the address link previews give its picture by)
# make windows       the Windows zip (cross-built with mingw-w64) in build-win/
# make test-windows  the tests of the Windows build, under Wine
# make repro-check   two builds from two clones, compared byte for byte
# make release       a release's files, SHA256SUMS (and with GPG_KEY=ID its signature)
# make release-check the sums, the signature, the package again from the source tarball
# make test-release  make release and release-check on a clean clone, with a throwaway key
BUILD    ?= build
ASAN     ?= build-asan
TSAN     ?= build-tsan
DEB      ?= build-deb
JOBS     ?= $(shell nproc)
PREFIX   ?= /usr/local
DESTDIR  ?=

.PHONY: all setup setup-test setup-asan setup-tsan build build-run configure-test run test check golden \
        test-asan test-tsan bench clean video gallery install deb deb-check

all: build

# The Debian packages each target needs: "run" builds and runs the demo,
# "test" adds the test tools (scripts/setup.sh lists them).
setup:
	@scripts/setup.sh run

setup-test:
	@scripts/setup.sh test

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Only what the demo needs: the program and its data files.
build-run: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tarnwick driver_image_file music_file pictures

# Run from the build folder: the data files are found in data/ beside the
# program, and F12's screenshots land in build/.
run: build-run
	cd $(BUILD) && ./tarnwick

# Configured again: the test libraries may have come since make run.
configure-test: setup-test
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS_REQUIRED=ON

# The browser tests (label web) drive the site make web builds. The
# release's own test (label release: two packages built without a cache
# from a clean clone) runs by itself: make test-release.
test: configure-test web
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE release

.PHONY: test-release
test-release: configure-test
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -L release

check: configure-test
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit

# For a change meant to alter what the demo shows: the record's diff then
# shows in review.
golden: configure-test
	cmake --build $(BUILD) -j $(JOBS) --target golden_test
	TARNWICK_GOLDEN_UPDATE=1 $(BUILD)/tests/golden/golden_test

# The programs, data, manual pages, menu entry, icons and metainfo under
# $(DESTDIR)$(PREFIX); the data folder's place is compiled in from PREFIX.
# Only what is installed is built (target installed), not the tests.
install: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS) --target installed
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# The Debian package, built for /usr with Debian's hardening flags, in
# $(DEB)/; deb-check runs lintian, the validators and the package test on it.
deb:
	@scripts/setup.sh deb
	scripts/deb.sh $(DEB) $(JOBS)

deb-check: deb
	@scripts/setup.sh test
	scripts/deb_check.sh $(DEB)

# The package and the native programs (and the site and the Windows zip)
# built twice from HEAD in two temporary clones, compared byte for byte
# (scripts/repro-check.sh; REPRO_PARTS picks the parts).
REPRO_PARTS ?= deb programs site zip
.PHONY: repro-check
repro-check:
	@scripts/setup.sh deb repro
	scripts/repro-check.sh $(REPRO_PARTS)

# A release of the version NEWS.md names, in $(RELEASE): the source tarball,
# the parts RELEASE_PARTS names (the package, the Windows zip, the site),
# SHA256SUMS, and with GPG_KEY=ID SHA256SUMS.asc (scripts/release.sh).
RELEASE       ?= build-release
RELEASE_PARTS ?= deb zip site
GPG_KEY       ?=
.PHONY: release release-check
release:
	@scripts/setup.sh release
	RELEASE_PARTS="$(RELEASE_PARTS)" GPG_KEY="$(GPG_KEY)" JOBS=$(JOBS) scripts/release.sh $(RELEASE)

release-check:
	@scripts/setup.sh release
	scripts/release-check.sh $(RELEASE) $(JOBS)

setup-asan:
	@scripts/setup.sh asan

$(ASAN)/build.ninja:
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=OFF \
	    -DTARNWICK_TESTS_REQUIRED=ON

# The test suite again under AddressSanitizer and UndefinedBehaviorSanitizer:
# everything but the memcheck runs, the real-window end-to-end tests and the
# browser tests, which the normal build runs (under the sanitizers the window
# is too slow to time).
test-asan: setup-asan $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS) -LE "slow|e2e|web"

$(TSAN)/build.ninja:
	cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TSAN=ON -DTARNWICK_BENCH=OFF \
	    -DTARNWICK_TESTS_REQUIRED=ON

# The tests where the music is mixed on a thread of its own, under
# ThreadSanitizer: only they (TARNWICK_THREAD_TESTS) and the data files are
# built, and the unit tests that were built are run.
setup-tsan:
	@scripts/setup.sh tsan

test-tsan: setup-tsan $(TSAN)/build.ninja
	cmake --build $(TSAN) -j $(JOBS) --target thread_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	    ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -L unit -E '_NOT_BUILT$$'

bench: configure-test
	cmake --build $(BUILD) -j $(JOBS)
	for b in $(BUILD)/bench/*_bench; do $$b; done

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(DEB) $(WEB)

# The whole demo with the default tour as a video with its music.
video: build
	@scripts/setup.sh video
	$(BUILD)/tarnwick-capture --data $(BUILD)/data --out $(BUILD)/capture-video --quiet \
	    --video $(BUILD)/tarnwick.mp4
	@echo "wrote $(BUILD)/tarnwick.mp4"

# The README's gallery: one picture of each part, shown at 4:3.
gallery: build
	scripts/gallery.sh $(BUILD)

# Each fuzz target for FUZZ_SECONDS from the seed corpus in fuzz/corpus
# (clang with libFuzzer and the sanitizers, built in build-fuzz).
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	@scripts/setup.sh fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) scripts/fuzz.sh

# The demo in the browser: a static site in $(WEB)/site. emscripten and
# libxmp for wasm (from Debian's source package) build it; the data files
# and the text font come from the native build. SITE_URL (the address the
# site is served from) gives link previews the picture's absolute address.
WEB      ?= build-web
WEB_PORT ?= 8086
export NODE_PATH ?= /usr/share/nodejs
.PHONY: web serve-web
web:
	@scripts/setup.sh web
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target web_inputs
	scripts/web-libxmp.sh $(WEB)/libxmp
	@[ -f $(WEB)/build.ninja ] || emcmake cmake -S . -B $(WEB) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DTARNWICK_WEB_DATA=$(abspath $(BUILD))/data -DTARNWICK_WEB_VGA_FONT=$(abspath $(BUILD))/generated/vga_font.cpp \
	    -DTARNWICK_WEB_ICONS=$(abspath $(BUILD))/icons
	@grep -qxF 'TARNWICK_SITE_URL:STRING=$(SITE_URL)' $(WEB)/CMakeCache.txt || \
	    cmake -DTARNWICK_SITE_URL='$(SITE_URL)' $(WEB) >/dev/null
	cmake --build $(WEB) -j $(JOBS)
	@echo "The site is in $(WEB)/site (make serve-web serves it)"

# Served compressed, as a web host would (the .br and .gz beside each file).
serve-web: web
	node scripts/web-serve.mjs $(WEB)/site --port $(WEB_PORT)

# The Windows programs, cross-built with mingw-w64 into $(WIN), packed as
# $(WIN)/tarnwick-VERSION-win64.zip. The libraries they link are built once
# from Debian's source packages into $(WIN_DEPS) (scripts/windows-deps.sh;
# built again when Debian's versions change), or, offline, from the source
# packages in $(WIN_DEPS_SOURCES) (scripts/windows-rebuild.sh, in an
# unpacked source archive). The data files and the icon
# come from the native build in $(BUILD).
WIN      ?= build-win
WIN_DEPS ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/tarnwick/windows-deps
.PHONY: windows windows-deps test-windows
# The zip needs no test library: GoogleTest only for test-windows.
windows-deps:
	@scripts/setup.sh windows
	JOBS=$(JOBS) scripts/windows-deps.sh $(WIN_DEPS) $(WIN_DEPS_TESTS) \
	    $(if $(WIN_DEPS_SOURCES),--sources $(WIN_DEPS_SOURCES))

windows: windows-deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target driver_image_file music_file pictures icons vga_font
	@[ -f $(WIN)/build.ninja ] || cmake -S . -B $(WIN) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake) \
	    -DTARNWICK_WINDOWS_DEPS=$(WIN_DEPS)/prefix -DTARNWICK_NATIVE_BUILD=$(abspath $(BUILD)) \
	    -DTARNWICK_BENCH=OFF "-DCMAKE_CROSSCOMPILING_EMULATOR=$(abspath scripts/wine-run.sh);--prefix=$(abspath $(WIN))/wine"
	cmake --build $(WIN) -j $(JOBS) --target windows_zip
	@ls -l $(WIN)/tarnwick-*-win64*.zip

# The unit and program tests and the end-to-end checks of the Windows
# programs under Wine, on a private X server (scripts/windows-tests.sh).
test-windows: WIN_DEPS_TESTS = --tests
test-windows: windows
	cmake -S . -B $(WIN) -DTARNWICK_TESTS_REQUIRED=ON
	cmake --build $(WIN) -j $(JOBS)
	cmake --build $(BUILD) -j $(JOBS) --target tarnwick-capture
	scripts/windows-tests.sh $(WIN) $(BUILD) $(JOBS)
