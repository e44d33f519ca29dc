# Quillo: `make run` builds and starts the program, `make test` builds and runs every test.
# Both install whatever is missing first.
.PHONY: all deps build build-asan run test unit-test web-test e2e-test view-test asan-test bench format clean

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

all: build

deps:
	@scripts/deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@[ -f build-asan/build.ninja ] || cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLO_SANITIZE=ON
	cmake --build build-asan -j $(JOBS) --target quillo_unit_tests

run: build
	scripts/run.sh $(BUILD)

unit-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The account store's cases against the local sign-in service use the built backend when there is one.
web-test: deps
	cd web && QUILLO_BACKEND=$(abspath $(BUILD))/backend/quillo-backend npx vitest run

e2e-test: build
	tests/e2e/run.sh $(BUILD)

# The screens' harness pages in WebKitGTK (no native build needed).
view-test: deps
	tests/views/run.sh $(BUILD)

asan-test: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: unit-test web-test asan-test e2e-test view-test

bench: build
	bench/run.sh $(BUILD)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-asan dist
