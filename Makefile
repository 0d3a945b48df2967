# One entry point for building, running and testing the pages and the native host.
# `make run` and `make test` install what they need on Debian 12 (as root).

BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps pages native run test lint format test-unit test-native test-e2e test-desktop bench clean

all: pages native

deps:
	@bash scripts/deps.sh

# The page build runs only when one of its inputs changed since dist/ was written,
# so `make run` with nothing changed goes straight to the program.
PAGE_INPUTS := $(shell find pages -type f ! -name '*.test.ts' ! -name '*.test.tsx' 2>/dev/null) \
	package.json package-lock.json vite.config.ts tsconfig.json

pages: deps dist/index.html

dist/index.html: $(PAGE_INPUTS) | deps
	npm run build --silent
	@touch $@

native: pages
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DBRISKLIST_DIST_DIR=$(CURDIR)/dist >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: all
	@bash scripts/run.sh

test: all
	@bash scripts/test.sh

lint: deps
	@bash scripts/lint.sh

format: deps
	npm run format --silent

test-unit: deps
	npx vitest run --config vitest.config.ts

test-native: native
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-e2e: pages
	npx vitest run --config tests/e2e/vitest.config.ts

test-desktop: all
	bash tests/desktop/run.sh

bench: all
	@bash scripts/bench.sh

clean:
	rm -rf $(BUILD_DIR) dist
