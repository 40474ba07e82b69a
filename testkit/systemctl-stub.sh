#!/bin/sh
# Stands in for systemctl in the console's tests: records each argument on a line of its own, then
# "--end--", in $STUB_LOG; writes $STUB_STDERR to standard error; exits with $STUB_EXIT (0 when unset).
if [ -n "${STUB_LOG:-}" ]; then
    for argument in "$@"; do
        printf '%s\n' "$argument"
    done >>"$STUB_LOG"
    printf '%s\n' "--end--" >>"$STUB_LOG"
fi
if [ -n "${STUB_STDERR:-}" ]; then
    printf '%s\n' "$STUB_STDERR" >&2
fi
exit "${STUB_EXIT:-0}"
