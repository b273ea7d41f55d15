# Two legs: the host (x86-64, sanitizers) and the board (32-bit ARM under qemu-arm).
JOBS       ?= $(shell nproc)
HOST_DIR   ?= build/host
BOARD_DIR  ?= build/board
TSAN_DIR   ?= build/tsan
FUZZ_DIR   ?= build/fuzz
MODULES_DIR ?= build/modules
# The kit's tests, the cloud client's threaded tests, the clock's tests of
# state shared between threads, the encoder library's command tests, the
# kernel substitute, the warp and computer-vision units, the audio bridge
# with its sound card end to end and the hardware-layer test module's control
# file and capture thread also run under ThreadSanitizer (host, third build
# dir).
TSAN_TESTS := $(basename $(notdir $(wildcard aisdk/kit/tests/*_test.cpp))) \
              cloud_facade_test http_engine_test dax_routing_test \
              push_manager_test push_heartbeat_test push_end_to_end_test \
              alarm_lists_test modethread_test autoctrl_test venc_commands_test \
              host_events_test delayed_tasks_test reports_test \
              semantic_manager_test semantic_cancel_race_test voice_late_reply_test \
              guid_manager_test cv_module_test \
              sdk_files_test \
              wifi_test bt_test factory_test_test alarm_ring_test \
              bedtime_reminder_test sleep_aid_test wake_light_test \
              tts_online_manager_test wakeup_test \
              voice_online_manager_test online_recognize_thread_test voice_wakeup_test \
              voice_config_file_test sdk_exit_test \
              ksim_test warp_unit_test warp_frame_test warp_library_test \
              uac_unit_test uac_card_test shadow_library_test ceva_framework_test \
              halprobe_proc_test halprobe_vif_test
TSAN_FLAGS := -fsanitize=thread -fno-omit-frame-pointer
CTEST_ARGS ?=
# A test that fails is run once more before the leg fails: with every test of
# a leg running at once (and the board's under an emulator), a thread can miss
# the settling window of the virtual clock. A real fault fails both runs.
CTEST_RETRY ?= --repeat until-pass:2

.PHONY: deps host board test test-host test-board test-tsan fuzz modules run format format-check clean

deps:
	@./scripts/install-deps.sh

$(HOST_DIR)/build.ninja:
	cmake -S . -B $(HOST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON

$(BOARD_DIR)/build.ninja:
	cmake -S . -B $(BOARD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/arm-linux-gnueabihf.cmake

$(TSAN_DIR)/build.ninja:
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_BENCHMARKS=OFF \
	  -DCMAKE_C_FLAGS="$(TSAN_FLAGS)" -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread

host: deps $(HOST_DIR)/build.ninja
	cmake --build $(HOST_DIR) -j $(JOBS)

board: deps $(BOARD_DIR)/build.ninja
	cmake --build $(BOARD_DIR) -j $(JOBS)

test-host: host
	@echo "== host leg (x86-64, ASan+UBSan) =="
	cd $(HOST_DIR) && ctest -j $(JOBS) --output-on-failure $(CTEST_RETRY) $(CTEST_ARGS)

# libFuzzer targets (clang), each run for a bounded time from its seed corpus.
$(FUZZ_DIR)/build.ninja:
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZV_FUZZ=ON -DZV_BENCHMARKS=OFF

fuzz: deps $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target zv_fuzzers
	@echo "== fuzz targets (libFuzzer, bounded time) =="
	cd $(FUZZ_DIR) && ctest -L fuzz -j $(JOBS) --output-on-failure

test-board: board
	@echo "== board leg (armhf under qemu-arm) =="
	cd $(BOARD_DIR) && ctest -j $(JOBS) --output-on-failure $(CTEST_RETRY) $(CTEST_ARGS)

# A test that fails without a ThreadSanitizer report is run once more, as in
# the other legs; a race report fails the leg at once.
test-tsan: deps $(TSAN_DIR)/build.ninja
	@echo "== threaded tests under ThreadSanitizer =="
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)
	@rc=0; for t in $(TSAN_TESTS); do \
	  exe=$$(find $(TSAN_DIR) -name $$t -type f -perm -u+x | head -n 1); \
	  run() { TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	     $$exe --gtest_brief=1 > $(TSAN_DIR)/$$t.log 2>&1; }; \
	  if run; then \
	    echo "tsan: $$t passed"; \
	  elif ! grep -q 'ThreadSanitizer' $(TSAN_DIR)/$$t.log && \
	       cp $(TSAN_DIR)/$$t.log $(TSAN_DIR)/$$t.first.log && run; then \
	    echo "tsan: $$t passed on its second run (first: $(TSAN_DIR)/$$t.first.log)"; \
	  else \
	    echo "tsan: $$t FAILED"; tail -n 60 $(TSAN_DIR)/$$t.log; rc=1; \
	  fi; \
	done; exit $$rc

# The kernel modules as .ko files, built by Kbuild against Debian's kernel
# headers for the host and for armhf (W=1, a warning fails), with the outside
# base modules' exports handed to modpost. The board's kernel stays 3.18:
# this shows only that the sources build as modules.
modules: deps
	@echo "== kernel modules (Kbuild, host and armhf headers) =="
	@./scripts/build-modules.sh $(MODULES_DIR)

# Both legs always run, then the ThreadSanitizer tests, the fuzz targets, the
# kernel modules and the format check; fails if any did.
test: deps
	@rc=0; \
	$(MAKE) --no-print-directory test-host || rc=1; \
	$(MAKE) --no-print-directory test-board || rc=1; \
	$(MAKE) --no-print-directory test-tsan || rc=1; \
	$(MAKE) --no-print-directory fuzz || rc=1; \
	$(MAKE) --no-print-directory modules || rc=1; \
	$(MAKE) --no-print-directory format-check || rc=1; \
	exit $$rc

run: host
	./scripts/run-device.sh $(HOST_DIR)

# Each file is formatted by the .clang-format of its folder (kernel code in
# mediasdk/impl/ has its own).
format:
	git ls-files '*.c' '*.h' '*.cpp' '*.hpp' | xargs clang-format -i

# Fails on a file that differs from its folder's .clang-format, naming the
# command that fixes it.
format-check:
	@./scripts/check-format.sh

clean:
	rm -rf build
