# Set-up, build and tests. `make` builds both trees into build/dist/,
# `make test` runs the whole suite, `make demo` packs the sample screen saver
# and a slideshow made from generated pictures and installs both under Wine
# (screenshots in build/demo/). Every target installs what it needs first,
# but for `make tool` and `make install`, which install no package.
# The trees are the configure presets of CMakePresets.json, each in
# build/<preset>: host, win32, asan (and fuzz, which fuzz/run builds).

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DIST := build/dist
STUB := build/win32/installer/VoreltaInst.exe

ifeq ($(origin BUILD),command line)
$(error BUILD= is not read: the trees are build/<preset>, as CMakePresets.json says)
endif

.PHONY: all deps host-tools win32 host asan dist tool corpus test unit-tests wine-tests maker-tests \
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

# install(1) puts a new file in place of the old, so a vorelta running from
# build/dist/ does not stop the copy ("Text file busy").
dist: host
	@mkdir -p $(DIST)
	@install -m 755 $(STUB) $(DIST)/VoreltaInst.exe
	@install -m 755 build/host/cli/vorelta $(DIST)/vorelta
	@if [ -f build/win32/cli/vorelta.exe ]; then install -m 755 build/win32/cli/vorelta.exe $(DIST)/; fi
	@if [ -f build/win32/maker/VoreltaMaker.exe ]; then install -m 755 build/win32/maker/VoreltaMaker.exe $(DIST)/; fi
	@echo "built: $(DIST)/VoreltaInst.exe $(DIST)/vorelta"

# The tool alone, from what this machine has (cmake, g++ and Debian's
# libstb-dev), with no package installed: build/host/cli/vorelta, with the
# stub inside when the Win32 tree has built one, else pack asks for --stub.
tool:
	@scripts/configure host
	@cmake --build --preset host --target vorelta -j $(JOBS)
	@if [ -f build/host/docs/Makefile ] && command -v scdoc >/dev/null; then \
	    cmake --build --preset host --target vorelta_manual; fi
	@echo "built: build/host/cli/vorelta"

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
# Installs what is built, neither building nor installing packages first;
# each file goes in as a new one in place of the old.
INSTALL_TREE := build/host
install:
	@[ -f $(INSTALL_TREE)/cli/vorelta ] || { echo "make install: nothing built in $(INSTALL_TREE): run make (or make tool) first" >&2; exit 1; }
	@DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_TREE) --prefix "$(PREFIX)"

clean:
	rm -rf build
