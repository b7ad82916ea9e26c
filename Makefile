# The two set-up commands: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
RUN_DIR := build
TEST_DIR := build-test
BENCH_DIR := build-bench

# The programs that `make run` builds.
PROGRAMS := kovo kovo_compiler config_kovo kovomonitor Wirewatch CANLumetta

.PHONY: deps build run test bench build-bench clean screenshots

deps:
	@scripts/install-deps.sh

$(RUN_DIR)/build.ninja: | deps
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(RUN_DIR)/build.ninja
	cmake --build $(RUN_DIR) -j $(JOBS) --target $(PROGRAMS)

run: build
	@scripts/run-example.sh $(RUN_DIR)/bin

# The test tree compiles the benchmarks too (they are not run there), so a benchmark that no
# longer compiles fails `make test`; a test tree made before gains them here.
$(TEST_DIR)/build.ninja: | deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOVO_SANITIZE=ON -DKOVO_BENCH=ON

test: deps $(TEST_DIR)/build.ninja
	@grep -q '^KOVO_BENCH:BOOL=ON' $(TEST_DIR)/CMakeCache.txt || cmake -S . -B $(TEST_DIR) -DKOVO_BENCH=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300

# The pictures of docs/images, each made by its window under the offscreen platform.
screenshots: deps $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS) --target window_main_test
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen KOVO_SCREENSHOTS=$(CURDIR)/docs/images \
	  tests/window_main_test --gtest_filter='*Screenshot*'
	cmake --build $(TEST_DIR) -j $(JOBS) --target kovo_dialog_screenshots wirewatch_test lumetta_test
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen KOVO_SCREENSHOTS=$(CURDIR)/docs/images \
	  tests/wirewatch_test --gtest_filter='*Screenshot*' && \
	  QT_QPA_PLATFORM=offscreen KOVO_SCREENSHOTS=$(CURDIR)/docs/images \
	  tests/lumetta_test --gtest_filter='*ShowsModules*'
	QT_QPA_PLATFORM=offscreen $(TEST_DIR)/tools/kovo_dialog_screenshots $(CURDIR)/docs/images
	cmake --build $(TEST_DIR) -j $(JOBS) --target config_kovo_screenshots kovomonitor_screenshots
	QT_QPA_PLATFORM=offscreen $(TEST_DIR)/tools/kovomonitor_screenshots $(CURDIR)/docs/images

$(BENCH_DIR)/build.ninja: | deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVO_BENCH=ON

# The programs and every benchmark in the release tree, which `make bench` runs.
build-bench: deps $(BENCH_DIR)/build.ninja
	cmake --build $(BENCH_DIR) -j $(JOBS) --target $(PROGRAMS) benchmarks

bench: build-bench
	@for b in $(BENCH_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(RUN_DIR) $(TEST_DIR) $(BENCH_DIR)
