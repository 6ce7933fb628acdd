"""Runs end-to-end suites, for CTest and by hand, from any directory:

    python3 tests/e2e/run_suite.py test_NAME [test_NAME.Class[.test_case] ...]

By hand the suites test build/ of this tree, or the build directory that
ZERIVOD_BUILD_DIR names (harness.py).

unittest counts a skipped test as a success, so a suite whose peers could not
be started (binding the RMCP port needs root, a tool is missing) would show as
passed. Here a run with a failure or error fails (1); a run without one that
skipped anything exits SKIPPED, which CTest reports as "Skipped"."""

import os
import sys
import unittest

# The suites are modules beside this file, wherever it is called from.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# The suites' SKIP_RETURN_CODE in CMakeLists.txt; 77 as in Automake's harness.
SKIPPED = 77


def main(names):
    program = unittest.main(module=None, argv=[sys.argv[0], "-v", *names], exit=False)
    result = program.result
    if not result.wasSuccessful():
        return 1
    if result.skipped:
        reasons = sorted({reason for _, reason in result.skipped})
        print("not every test ran, reported as skipped: " + "; ".join(reasons), file=sys.stderr)
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
