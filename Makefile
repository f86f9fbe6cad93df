# A thin layer over CMake. `make test` builds everything and runs every test;
# `make demo` builds only the tools the demo runs and runs them on the
# bundled sample data; `make tools` builds every tool and nothing else (no
# tests, fuzz replayers or Python module); `make sample-archive` writes
# samples/sample.qrv again from the sample pictures;
# `make package-windows` cross-builds the zip for 64-bit Windows; both
# packages carry the studio, which `make studio` builds with Emscripten.
BUILD ?= build
WINDOWS_BUILD ?= build-windows-release
STUDIO_BUILD ?= build-wasm
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# Every program: each tools/<tool> with a CMakeLists.txt. The demo names
# the ones it runs itself.
TOOLS := $(sort $(notdir $(patsubst %/CMakeLists.txt,%,$(wildcard tools/*/CMakeLists.txt))))
DEMO_TOOLS = $(shell scripts/demo --tools)

.PHONY: all deps configure build tools test demo sample-archive install package package-windows \
        studio clean

all: build

deps:
	@scripts/ensure-deps

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

tools: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(TOOLS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TOOLS)
	@scripts/demo $(BUILD)

# samples/sample.qrv: the sample pictures encoded with the built zgienc,
# packed with the sound and the note.
sample-archive: configure
	cmake --build $(BUILD) -j $(JOBS) --target zgienc qrvpack
	@scripts/make-sample-archive $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The studio (qrv-studio.js, qrv-studio.wasm and the empty studio.html) in
# $(STUDIO_BUILD)/bin, built with Emscripten.
studio: configure
	@QRV_HOST_BUILD=$(BUILD) JOBS=$(JOBS) scripts/studio-module $(STUDIO_BUILD)

package: studio
	cmake -S . -B $(BUILD) -DQRV_STUDIO_MODULE_DIR=$(abspath $(STUDIO_BUILD))/bin >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

# $(WINDOWS_BUILD)/qrv-utilities-<version>-win64.zip, built with MinGW-w64.
package-windows:
	@JOBS=$(JOBS) scripts/package-windows $(WINDOWS_BUILD)

clean:
	rm -rf $(BUILD)
