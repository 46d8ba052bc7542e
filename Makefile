# Set-up, build and tests. `make` builds both trees into build/dist/,
# `make test` runs the whole suite, `make demo` packs the sample screen saver
# and installs it under Wine. Every target installs what it needs first.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
HOST := $(BUILD)/host
WIN32 := $(BUILD)/win32
ASAN := $(BUILD)/asan
DIST := $(BUILD)/dist
PREFIX ?= /usr/local
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release
STUB := $(abspath $(WIN32))/installer/VoreltaInst.exe

.PHONY: all deps host-tools win32 host asan dist test unit-tests wine-tests fuzz-tests demo bench install clean

all: dist

deps:
	@scripts/install-deps

# The Win32 build runs host tools (resource layout, icon), and the host tool
# embeds the installer stub: host tools, then Win32, then the rest of host.
host-tools: deps
	@cmake -S . -B $(HOST) $(CMAKE_FLAGS) -DVORELTA_STUB=$(STUB) >/dev/null
	@cmake --build $(HOST) --target host-tools -j $(JOBS)

win32: host-tools
	@cmake -S . -B $(WIN32) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	    -DVORELTA_HOST_TOOLS=$(abspath $(HOST))/tools >/dev/null
	@cmake --build $(WIN32) -j $(JOBS)

host: win32
	@cmake --build $(HOST) -j $(JOBS)

asan: win32
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORELTA_SANITIZE=ON \
	    -DVORELTA_STUB=$(STUB) >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

dist: host
	@mkdir -p $(DIST)
	@cp $(STUB) $(DIST)/VoreltaInst.exe
	@cp $(HOST)/cli/vorelta $(DIST)/vorelta
	@if [ -f $(WIN32)/cli/vorelta.exe ]; then cp $(WIN32)/cli/vorelta.exe $(DIST)/; fi
	@echo "built: $(DIST)/VoreltaInst.exe $(DIST)/vorelta"

test: dist asan
	@scripts/run-tests $(JOBS)

demo: dist
	@scripts/demo

bench: dist
	@bench/run

install: dist
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/doc/vorelta
	install -m 755 $(DIST)/vorelta $(DESTDIR)$(PREFIX)/bin/vorelta
	install -m 644 README.md docs/FORMAT.md $(DESTDIR)$(PREFIX)/share/doc/vorelta/

clean:
	rm -rf $(BUILD)
