#!/bin/bash
# Installs what is missing, builds Zentaro++ with its tests and runs them in
# passes, each with a build folder of its own:
#   plain  build/       every unit and end-to-end test
#   asan   build-asan/  AddressSanitizer and UndefinedBehaviorSanitizer: every
#                       unit test and a representative set of end-to-end tests
#   tsan   build-tsan/  ThreadSanitizer: the tests where threads meet, and
#                       whole calls between real processes
#   fuzz   build-fuzz/  libFuzzer on the code that reads what a peer sends
# usage: scripts/test.sh [plain|asan|tsan|fuzz]...   (every pass by default)
# A failing test, any sanitizer report and any fuzzer finding fail the run;
# the other passes still run, and the script exits non-zero at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
passes=("$@")
[ ${#passes[@]} -gt 0 ] || passes=(plain asan tsan fuzz)

# End-to-end tests under a sanitizer: the negotiation and the hostile peers
# in full (every stream of both sides), a call of each kind of stream, and a
# server taken through calls of every stream and ended by SIGTERM, so that
# LeakSanitizer looks at a whole server at its exit.
# The long fault and endurance tests of tests/system and the screenshot
# timings of video_call run in the plain pass only, to keep CI short.
# Each entry must select at least one test.
ASAN_E2E=('^call_' '^hostile_' '^audio_call_both_ways$' '^video_wire$' '^video_extension_wire$' '^speech_captions$'
    '^system_orderly_end$')
# Threaded code: hosts and runner frame, the report lock, and the runners of
# every stream against real sockets (audio on the sound rig).
TSAN_TESTS=('^Host\.' '^Runner\.' '^CallState\.' '^ErrorReport\.' '^SenderTest\.' '^ReceiverTest\.'
    '^CImageReceiver\.' '^CImageSender\.' '^audio_runners$')
# Whole calls under ThreadSanitizer, every device on the rigs (camera
# stand-in, sound rig, private display, recogniser): the call driver with its
# runners from set-up to teardown, the overlay that an image runner places
# while a message runner draws captions on it, the frame-time counter of both
# image runners of a process, a second caller, and the orderly end by SIGTERM.
TSAN_E2E=('^system_whole_call$' '^system_orderly_end$')
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

scripts/install-deps.sh all

# The end-to-end tests make network namespaces, which needs root.
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

failures=()

# One regular expression of the entries: a|b|c.
any_of() {
    local IFS='|'
    echo "$*"
}

# A pattern that selects nothing would let its pass succeed without testing.
check_selects() {  # check_selects PASS DIR PATTERN...
    local pass=$1 dir=$2 pattern
    shift 2
    for pattern in "$@"; do
        if ! ctest --test-dir "$dir" -N -R "$pattern" | grep -q '^Total Tests: [1-9]'; then
            failures+=("$pass: '$pattern' selects no test")
        fi
    done
}

build() {  # build DIR [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -DBUILD_TESTING=ON "$@"
    cmake --build "$dir" -j "$jobs"
}

# Sanitizers write their reports to files in a folder of the pass (log_path),
# so that the reports of every process count, those of the programs that the
# end-to-end tests drive through terminals too.
fresh_reports() {
    rm -rf "$1"
    mkdir -p "$1"
    chmod 1777 "$1"
}

check_reports() {  # check_reports DIR PASS
    local found
    found=$(grep -l -E 'Sanitizer|runtime error' "$1"/* 2>/dev/null || true)
    if [ -n "$found" ]; then
        for file in $found; do
            echo "=== $file"
            cat "$file"
        done
        failures+=("$2: sanitizer reports in $1")
    fi
}

run_ctest() {  # run_ctest PASS DIR [VAR=value...] -- [ctest options...]
    local pass=$1 dir=$2
    shift 2
    local environment=()
    while [ "$1" != "--" ]; do
        environment+=("$1")
        shift
    done
    shift
    if ! "${sudo[@]}" env ${environment[@]+"${environment[@]}"} \
        ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@"; then
        failures+=("$pass: tests failed (ctest $*)")
    fi
}

plain() {
    build build
    run_ctest plain build --
}

asan() {
    local reports=$root/build-asan/sanitizer-reports
    build build-asan -DZENTARO_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g" \
        -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all -DCMAKE_C_FLAGS=-fno-sanitize-recover=all
    fresh_reports "$reports"
    local environment=(
        "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:print_suppressions=0:verify_asan_link_order=0:log_path=$reports/asan"
        "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
        "LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
    )
    run_ctest asan build-asan "${environment[@]}" -- -LE e2e
    check_selects asan build-asan "${ASAN_E2E[@]}"
    run_ctest asan build-asan "${environment[@]}" -- -L e2e -R "$(any_of "${ASAN_E2E[@]}")"
    check_reports "$reports" asan
}

tsan() {
    local reports=$root/build-tsan/sanitizer-reports
    # Only what the threaded tests and the whole calls need (the camera
    # stand-in is built without the sanitizer, as in every build).
    cmake -S . -B build-tsan -DBUILD_TESTING=ON -DZENTARO_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g"
    cmake --build build-tsan -j "$jobs" --target host_test runner_test error_report_test \
        audio_runners_test speech_message_stream_test video_receiver_test video_sender_test \
        zentaro zentaro_camera_standin
    fresh_reports "$reports"
    check_selects tsan build-tsan "${TSAN_TESTS[@]}" "${TSAN_E2E[@]}"
    local environment=(
        "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan:suppressions=$root/tests/sanitizers/tsan.supp"
    )
    run_ctest tsan build-tsan "${environment[@]}" -- -LE e2e -R "$(any_of "${TSAN_TESTS[@]}")"
    # One call at a time: each has two sanitized processes of six streams,
    # whose recognisers must keep up with the spoken sentences.
    run_ctest tsan build-tsan "${environment[@]}" -- -L e2e -R "$(any_of "${TSAN_E2E[@]}")" -j 1
    check_reports "$reports" tsan
}

fuzz_one() {  # fuzz_one TARGET [MAX_LEN]: from its seeds, keeping new inputs in a scratch corpus
    local target=$1 max_len=${2:-256} log=build-fuzz/$1.log
    rm -rf "build-fuzz/corpus-$target"
    mkdir -p "build-fuzz/corpus-$target" build-fuzz/findings
    if build-fuzz/$target -max_total_time="$FUZZ_SECONDS" -max_len="$max_len" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/findings/$target-" \
        "build-fuzz/corpus-$target" "tests/fuzz/corpus/$target" > "$log" 2>&1; then
        grep -E '^Done' "$log" | sed "s/^/$target: /"
    else
        tail -n 60 "$log"
        return 1
    fi
}

fuzz() {
    cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++
    cmake --build build-fuzz -j "$jobs"
    local targets=(fuzz_host_name fuzz_answer fuzz_image_info fuzz_message_record fuzz_compressed_stream fuzz_opus_stream)
    # The compressed stream's seeds are whole small key frames.
    local -A max_lens=([fuzz_compressed_stream]=4096 [fuzz_opus_stream]=4096)
    local i pid pids target
    # One target per core at a time.
    for ((i = 0; i < ${#targets[@]}; i += jobs)); do
        pids=()
        for target in "${targets[@]:i:jobs}"; do
            fuzz_one "$target" "${max_lens[$target]:-256}" &
            pids+=($!)
        done
        for pid in "${pids[@]}"; do
            wait "$pid" || failures+=("fuzz: a target found a fault (inputs in build-fuzz/findings)")
        done
    done
}

for pass in "${passes[@]}"; do
    case "$pass" in
        plain | asan | tsan | fuzz)
            echo "=== $pass"
            started=$SECONDS
            "$pass"
            echo "=== $pass took $((SECONDS - started)) s"
            ;;
        *)
            echo "usage: $0 [plain|asan|tsan|fuzz]..." >&2
            exit 2
            ;;
    esac
done

if [ ${#failures[@]} -gt 0 ]; then
    printf 'FAILED: %s\n' "${failures[@]}"
    exit 1
fi
echo "All passes succeeded: ${passes[*]}"
