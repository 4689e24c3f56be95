# Quick start:  make demo   (set up, build the two programs, list the sample record file)
#               make test   (build and run all tests, normal and sanitizer builds)
#               make bench  (build and run the benchmarks beside their peers)
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: setup configure build demo test bench clean

setup:
	sh scripts/setup

configure: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# The two programs and the libraries they link; tests and benchmarks are
# built by make test and make bench.
build: configure
	cmake --build build -j $(JOBS) --target reclist zavlin

demo: build
	build/bin/reclist samples/hunmarc.iso

test:
	sh scripts/test

bench: configure
	cmake --build build -j $(JOBS) --target benchmarks
	sh bench/run

clean:
	rm -rf build build-asan build-tsan
