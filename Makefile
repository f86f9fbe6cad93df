# A thin layer over CMake. `make test` builds everything and runs every test;
# `make demo` builds the tools and runs them on the bundled sample data;
# `make package-windows` cross-builds the zip for 64-bit Windows.
BUILD ?= build
WINDOWS_BUILD ?= build-windows-release
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all deps configure build test demo install package package-windows clean

all: build

deps:
	@scripts/ensure-deps

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack -G DEB

# $(WINDOWS_BUILD)/qrv-utilities-<version>-win64.zip, built with MinGW-w64.
package-windows:
	@JOBS=$(JOBS) scripts/package-windows $(WINDOWS_BUILD)

clean:
	rm -rf $(BUILD)
