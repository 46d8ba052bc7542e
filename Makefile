# Set-up, build and tests. `make` builds both trees into build/dist/,
# `make test` runs the whole suite, `make demo` packs the sample screen saver
# and a slideshow made from generated pictures and installs both under Wine
# (screenshots in build/demo/). Every target installs what it needs first.
# The trees are the configure presets of CMakePresets.json, each in
# build/<preset>: host, win32, asan (and fuzz, which fuzz/run builds).

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DIST := build/dist
STUB := build/win32/installer/VoreltaInst.exe

ifeq ($(origin BUILD),command line)
$(error BUILD= is not read: the trees are build/<preset>, as CMakePresets.json says)
endif

.PHONY: all deps host-tools win32 host asan dist corpus test unit-tests wine-tests maker-tests \
        fuzz-tests \
        demo bench install clean

all: dist

deps:
	@scripts/install-deps

# The Win32 build runs host tools (resource layout, icon), and the host tool
# embeds the installer stub: host tools, then Win32, then the rest of host.
host-tools: deps
	@scripts/configure host
	@cmake --build --preset host-tools -j $(JOBS)

win32: host-tools
	@scripts/configure win32
	@cmake --build --preset win32 -j $(JOBS)

host: win32
	@cmake --build --preset host -j $(JOBS)

asan: win32
	@scripts/configure asan
	@cmake --build --preset asan -j $(JOBS)

dist: host
	@mkdir -p $(DIST)
	@cp $(STUB) $(DIST)/VoreltaInst.exe
	@cp build/host/cli/vorelta $(DIST)/vorelta
	@if [ -f build/win32/cli/vorelta.exe ]; then cp build/win32/cli/vorelta.exe $(DIST)/; fi
	@if [ -f build/win32/maker/VoreltaMaker.exe ]; then cp build/win32/maker/VoreltaMaker.exe $(DIST)/; fi
	@echo "built: $(DIST)/VoreltaInst.exe $(DIST)/vorelta"

# Real files for the codec's corpus tests, into build/corpus/; quick when
# they are there.
corpus: deps
	@bench/fetch-corpus >/dev/null

test: dist asan corpus
	@scripts/run-tests $(JOBS)

# Parts of the suite on their own: the host unit tests, the Wine end-to-end
# tests, the maker under Wine, the fuzz runs (fuzz/run builds its own tree).
unit-tests: dist corpus
	@ctest --preset host -j $(JOBS)

wine-tests: dist
	@tests/wine/run

maker-tests: dist
	@tests/maker/run

fuzz-tests: deps
	@fuzz/run

demo: dist
	@scripts/demo

bench: dist
	@bench/run

# The tree whose tool is installed (the tool's tests name their own).
INSTALL_TREE := build/host
install: dist
	@DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_TREE) --prefix "$(PREFIX)"

clean:
	rm -rf build
