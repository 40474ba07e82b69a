#!/usr/bin/env bash
# Writes index.html in a folder of test pictures (the tests' artefacts/): every PNG below it, under its
# path, for a person to look through after a run; prints the index's path.
set -euo pipefail
root=${1:?usage: artefacts-index.sh FOLDER}
mkdir -p "$root"
index="$root/index.html"
escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }
{
    echo '<!DOCTYPE html>'
    echo '<html><head><meta charset="utf-8"><title>Test pictures</title></head><body>'
    echo '<h1>Test pictures</h1>'
    (cd "$root" && find . -name '*.png' -type f | sed 's|^\./||' | LC_ALL=C sort) | while IFS= read -r path; do
        name=$(printf '%s' "$path" | escape)
        printf '<figure><img src="%s"><figcaption>%s</figcaption></figure>\n' "$name" "$name"
    done
    echo '</body></html>'
} >"$index"
echo "$index"
