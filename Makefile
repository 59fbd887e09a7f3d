# make run    build everything (installing what is missing) and run the demo
# make test   the same set-up, then the whole test suite
# make check  the fast unit tests only (CTest label unit), for the edit loop
# make golden write the golden record (tests/golden/) again from a fresh walk
BUILD    ?= build
ASAN     ?= build-asan
TSAN     ?= build-tsan
JOBS     ?= $(shell nproc)

.PHONY: all setup build run test check golden test-asan test-tsan bench clean video gallery

all: build

setup:
	@scripts/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/data && ../tarnwick

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit

# For a change meant to alter what the demo shows: the record's diff then
# shows in review.
golden: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target golden_test
	TARNWICK_GOLDEN_UPDATE=1 $(BUILD)/tests/golden/golden_test

$(ASAN)/build.ninja:
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=OFF

# The test suite again under AddressSanitizer and UndefinedBehaviorSanitizer:
# everything but the memcheck runs and the real-window end-to-end tests, which
# the normal build runs (under the sanitizers the window is too slow to time).
test-asan: setup $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS) -LE "slow|e2e"

$(TSAN)/build.ninja:
	cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TSAN=ON -DTARNWICK_BENCH=OFF

# The tests where the music is mixed on a thread of its own, under
# ThreadSanitizer: only they (TARNWICK_THREAD_TESTS) and the data files are
# built, and the unit tests that were built are run.
test-tsan: setup $(TSAN)/build.ninja
	cmake --build $(TSAN) -j $(JOBS) --target thread_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	    ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -L unit -E '_NOT_BUILT$$'

bench: build
	for b in $(BUILD)/bench/*_bench; do $$b; done

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN)

# The whole demo with the default tour as a video with its music.
video: build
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
