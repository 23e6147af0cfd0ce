#!/bin/sh
# Stands in for exiftool beside the test program: records its arguments one a
# line, then ends as STUB_TAGTOOL asks (hang, fail, or tag successfully). A
# hanging run has begun its copy beside the photo (the last argument), as
# exiftool does, when it is stopped.
printf '%s\n' "$@" > "$STUB_TAGTOOL_LOG"
for photo; do :; done
case "$STUB_TAGTOOL" in
  hang) printf 'half a copy' > "${photo}_exiftool_tmp"; exec sleep 300 ;;
  fail) exit 1 ;;
esac
exit 0
