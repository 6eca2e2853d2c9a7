#!/usr/bin/env bash
# The build's listing of test programs (GtestListing.cmake) on a small native project: the tests are
# listed by the build, a configure running beside CTest leaves them readable, a listing that fails is
# one failing test named after its program (and the build goes on and lists it again next time), and a
# program built alone is listed when CTest starts.
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/gtest-listing.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A copy, whose source the checks touch to make the program build again.
SRC=$work/src
cp -r "$HERE/gtest_listing" "$SRC"
B=$work/build
failures=0
check() {  # what expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$2], got [$3]" >&2
    failures=$((failures + 1))
  fi
}
names() { (cd "$B" && ctest -N 2>&1 | sed -n 's/^ *Test *#[0-9]*: //p' | sort | tr '\n' ' '); }

cmake -S "$SRC" -B "$B" -G Ninja -DORVALON_CMAKE_DIR="$HERE/.." >/dev/null || exit 1
cmake --build "$B" >/dev/null || exit 1
check "listed by the build" "Fake.First Fake.Second " "$(names)"

cmake -S "$SRC" -B "$B" -DHOLD_CONFIGURE=ON >/dev/null 2>&1 &
configure=$!
for _ in $(seq 100); do [ -f "$B/configuring" ] && break; sleep 0.05; done
check "read while a configure runs" "Fake.First Fake.Second " "$(names)"
wait $configure
rm -f "$B/configuring"

touch "$B/fail-listing" "$SRC/fake_test.c"
cmake --build "$B" >"$work/build.log" 2>&1
check "the build goes on after a failed listing" 0 $?
check "a failed listing is one test" "fake_test " "$(names)"
(cd "$B" && ctest --output-on-failure >"$work/ctest.log" 2>&1)
check "which fails" 8 $?
grep -q "cannot start: a library is missing" "$work/ctest.log"
check "showing why" 0 $?

rm -f "$B/fail-listing"
cmake --build "$B" >/dev/null 2>&1
check "the next build lists again" "Fake.First Fake.Second " "$(names)"

touch "$B/third" "$SRC/fake_test.c"
cmake --build "$B" --target fake_test >/dev/null 2>&1
check "a program built alone is listed by CTest" "Fake.First Fake.Second Fake.Third " "$(names)"
[ "$failures" -eq 0 ] && echo "gtest listing: all checks passed"
exit $((failures > 0))
