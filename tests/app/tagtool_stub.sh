#!/bin/sh
# Stands in for exiftool beside the test program: records its arguments one a
# line, then ends as STUB_TAGTOOL asks (hang, fail, or tag successfully).
printf '%s\n' "$@" > "$STUB_TAGTOOL_LOG"
case "$STUB_TAGTOOL" in
  hang) exec sleep 300 ;;
  fail) exit 1 ;;
esac
exit 0
