"""Helpers the bench/ scripts' Python parts share (bench/lib.sh puts this folder on the path)."""
import json
import sys
import time


def wait_until(test, timeout, step=0.001):
    """The first true value of test() within timeout seconds, polled every step seconds; else None."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = test()
        if value:
            return value
        time.sleep(step)
    return None


def wait_launched(work, timeout=30):
    """Waits for the program started by bench_launch to be ready, or ends the script."""
    config = work + "/config/defaults.json"

    def introduced():
        try:
            return json.load(open(config)).get("capture.didIntroduceMenu") is True
        except (OSError, ValueError):
            return False

    # The launch records its introduction only after the shortcuts are registered.
    if not wait_until(introduced, timeout, 0.01):
        sys.exit("the program did not finish launching")


def benchmark_runs(path):
    """The repetitions of a Google Benchmark JSON report, or ends the script if any failed."""
    runs = [b for b in json.load(open(path))["benchmarks"] if b.get("run_type") == "iteration"]
    if not runs or any(b.get("error_occurred") for b in runs):
        sys.exit("the benchmark did not run: " + "; ".join(b.get("error_message", "") for b in runs))
    return runs


def ms_text(values):
    """Timings for the lines before the last, to one decimal."""
    return " ".join(f"{v:.1f}" for v in values)
