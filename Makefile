# Quick start:  make demo   (set up, build, list the sample record file)
#               make test   (build and run all tests, normal and sanitizer builds)
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: setup build demo test bench clean

setup:
	sh scripts/setup

build: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j $(JOBS)

demo: build
	build/bin/reclist samples/hunmarc.iso

test:
	sh scripts/test

bench: build
	sh bench/run

clean:
	rm -rf build build-asan build-tsan
