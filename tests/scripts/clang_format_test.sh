#!/usr/bin/env bash
# Every C++ file git tracks is formatted as the root .clang-format says: the
# check clang-format --dry-run --Werror makes, which lists each line it would
# change. A source folder that is not a git checkout (an unpacked archive)
# has no list of tracked files: the test is skipped there.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
skipped=77

if ! git -C "$source_dir" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  echo "skipped: $source_dir is not a git checkout"
  exit "$skipped"
fi
if ! command -v clang-format > /dev/null; then
  echo "FAILED: clang-format is not installed (scripts/install-deps.sh installs it)"
  exit 1
fi

cd "$source_dir"
# Files deleted in the working tree but not yet from the index are not there
# to check.
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
present=()
for file in "${files[@]}"; do
  [ -f "$file" ] && present+=("$file")
done
if [ ${#present[@]} -eq 0 ]; then
  echo "FAILED: git lists no .cpp or .h file in $source_dir"
  exit 1
fi

# One clang-format per batch of files keeps the run short; every batch is
# checked, and the first failure does not hide the others.
failed=0
printf '%s\0' "${present[@]}" | xargs -0 -n 100 clang-format --dry-run --Werror --style=file || failed=1
if [ "$failed" -ne 0 ]; then
  echo "FAILED: the files above are not formatted; clang-format -i FILE formats one"
  exit 1
fi
echo "${#present[@]} files formatted as .clang-format says"
