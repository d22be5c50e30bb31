# make demo: set up, build, catalogue the sample collection and show the list.
# make test: set up, build (warnings as errors), run the whole suite.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: demo test deps build clean fuzz

demo: build
	scripts/demo.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

deps:
	scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD)

# make fuzz: build the libFuzzer targets with clang in build-fuzz and run each
# for FUZZ_SECONDS (default 60).
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh build-fuzz
