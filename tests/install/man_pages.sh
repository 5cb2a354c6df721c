#!/usr/bin/env bash
# man_pages.sh BUILD_DIR: every manual page the build makes reads without a warning of groff's
# (-ww: all of them) and renders through man.
set -uo pipefail
status=0
for page in "$1"/doc/*.[0-9].gz; do
    warnings=$(zcat "$page" | groff -ww -man -z 2>&1)
    if [ -n "$warnings" ]; then
        echo "man: $(basename "$page"): $warnings"
        status=1
    fi
    if ! man -l "$page" >/dev/null 2>&1; then
        echo "man: $(basename "$page") does not render"
        status=1
    fi
done
[ $status -eq 0 ] && echo "every manual page reads"
exit $status
