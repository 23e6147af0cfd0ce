#!/usr/bin/env bash
# What ./scripts/run.sh and ./scripts/test.sh build, on a fresh tree, without
# building it: the scripts run on a copy of the source folder (links to it)
# whose cmake is the real one with ninja's dry run (-n) added to every build,
# so the commands listed are exactly the ones the scripts would run.
# run.sh must build the programs it starts (OrvicaStudio, Crashvane, their
# catalogues and font) and nothing of the tests or benchmarks; test.sh the
# rest as well.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

root="$work/root"
mkdir "$root"
for entry in "$source_dir"/*; do
  [ "$(basename "$entry")" = build ] || ln -s "$entry" "$root/$(basename "$entry")"
done

real_cmake=$(command -v cmake)
mkdir "$work/bin"
cat > "$work/bin/cmake" <<STUB
#!/usr/bin/env bash
if [ "\${1:-}" = --build ]; then
  exec "$real_cmake" "\$@" -- -n
fi
exec "$real_cmake" "\$@"
STUB
# test.sh runs the suite under Xvfb once its build is done: here it only
# says so.
cat > "$work/bin/xvfb-run" <<'STUB'
#!/usr/bin/env bash
echo "the suite would run now"
STUB
chmod +x "$work/bin/cmake" "$work/bin/xvfb-run"

failures=0
check() {
  if ! eval "$2"; then
    echo "FAILED: $1"
    failures=$((failures + 1))
  fi
}

# run.sh ends by starting the program, which a dry run has not made: its
# status is not the point here, the commands it listed are.
PATH="$work/bin:$PATH" "$root/scripts/run.sh" > "$work/run.txt" 2>&1 || true
compiles() { grep -E 'Building CXX object|Linking CXX executable' "$1" || true; }
compiles "$work/run.txt" > "$work/run_compiles.txt"
check "run.sh builds OrvicaStudio" "grep -q 'Linking CXX executable bin/OrvicaStudio\$' '$work/run_compiles.txt'"
check "run.sh builds Crashvane" "grep -q 'Linking CXX executable bin/Crashvane\$' '$work/run_compiles.txt'"
check "run.sh places the font" "grep -q 'Placing the interface font' '$work/run.txt'"
check "run.sh compiles the catalogues" "grep -q 'orvicastudio_zh.qm\|_zh.qm' '$work/run.txt'"
check "run.sh compiles no test" "! grep -qE ' tests/' '$work/run_compiles.txt'"
check "run.sh compiles no benchmark" "! grep -qE ' bench/' '$work/run_compiles.txt'"

# test.sh reuses the tree the run configured and builds the rest there.
PATH="$work/bin:$PATH" "$root/scripts/test.sh" > "$work/test.txt" 2>&1
check "test.sh compiles the tests" "grep -q 'Building CXX object tests/' '$work/test.txt'"
check "test.sh compiles the benchmarks" "grep -q 'Building CXX object bench/' '$work/test.txt'"
check "test.sh builds OrvicaStudio" "grep -q 'Linking CXX executable bin/OrvicaStudio\$' '$work/test.txt'"
check "test.sh runs the suite after its build" "grep -q 'the suite would run now' '$work/test.txt'"

if [ "$failures" -ne 0 ]; then
  echo "--- run.sh would compile, among others:"
  grep -E " (tests|bench)/" "$work/run_compiles.txt" | head -20
  exit 1
fi
echo "run.sh: $(wc -l < "$work/run_compiles.txt") compile and link commands, none of tests or benchmarks"
