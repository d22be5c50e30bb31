# make demo: set up, build, catalogue the sample collection and show the list.
# make test: set up, build (warnings as errors), run the whole suite (with the
# Debian package built, unpacked and run, and as root installed and removed); clang-tidy
# over every source file (scripts/tidy.sh, every finding an error); build once
# more with clang (warnings as errors) and replay the fuzz targets' seeds; then
# the same suite again in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
CLANG_BUILD ?= build-clang
TIDY_BUILD ?= build-tidy
JOBS ?= $(shell nproc)

.PHONY: demo test deps build clean fuzz package package-test

demo: build
	scripts/demo.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	scripts/install-deps.sh scripts/packages-tidy.txt
	scripts/tidy.sh $(TIDY_BUILD)
	scripts/install-deps.sh scripts/packages-fuzz.txt
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_WERROR=ON \
	  -DKORVO_FUZZ=ON -DKORVO_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_BUILD) -j $(JOBS) --target all korvo_fuzzers
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORVO_WERROR=ON -DKORVO_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

deps:
	scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_WERROR=ON -DKORVO_PACKAGE_TEST=ON
	cmake --build $(BUILD) -j $(JOBS)

# make package: build, then the Debian package BUILD/korvo_VERSION_ARCH.deb.
# make package-test: build with the package test on, then run it (it makes the
# package from the build and runs the korvo it unpacks).
package: build
	cd $(BUILD) && cpack -G DEB

package-test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_WERROR=ON -DKORVO_PACKAGE_TEST=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -L package

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(CLANG_BUILD) $(TIDY_BUILD)

# make fuzz: build the libFuzzer targets with clang in build-fuzz and run each
# for FUZZ_SECONDS (default 60).
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh build-fuzz
