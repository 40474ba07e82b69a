#!/usr/bin/env bash
# Fails when a library includes another library's insides: a header ending in _p.h belongs to the folder that
# holds it (a library with its tests and fuzz targets, or testkit), and only that folder includes it. The
# benchmarks measure insides on purpose and are not a library.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1

units() {
    for dir in */ platform/*/; do
        dir=${dir%/}
        case $dir in
            platform | bench | cmake | tools | build*) ;;
            *) [ -f "$dir/CMakeLists.txt" ] && echo "$dir" ;;
        esac
    done
}

status=0
mapfile -t all < <(units)
for unit in "${all[@]}"; do
    # The _p.h headers of the other units, by file name, and whose they are.
    declare -A owner=()
    for other in "${all[@]}"; do
        [ "$other" = "$unit" ] && continue
        while IFS= read -r header; do
            owner[$(basename "$header")]=$other
        done < <(git ls-files -- "$other" | grep '_p\.h$')
    done
    while IFS= read -r file; do
        while IFS=: read -r line name; do
            # A unit may hold a header of the same name itself.
            [ -n "${owner[$name]:-}" ] || continue
            git ls-files -- "$unit" | grep -q "/$name\$" && continue
            echo "$file:$line: includes $name, the insides of ${owner[$name]}" >&2
            status=1
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*/)?[^/">]+_p\.h[">]' "$file" \
            | sed -E 's/^([0-9]+):.*[<"/]([^/">]+_p\.h)[">].*/\1:\2/')
    done < <(git ls-files -- "$unit" | grep -E '\.(h|hpp|c|cpp)$')
    unset owner
done
[ $status = 0 ] && echo "No library includes another's _p.h headers"
exit $status
