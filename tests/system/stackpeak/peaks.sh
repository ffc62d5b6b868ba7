#!/usr/bin/env bash
# Stack-depth audit: every system test of the three images (as ctest lists them) run with the
# image under gdb (image_under_gdb.py, stackpeak.py), then per task of each image its stack size,
# deepest use and what is left. Root, gdb; the images' tests run four at a time.
#   tests/system/stackpeak/peaks.sh [build-dir] [ctest-name-regex]
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/release}" && pwd)
pattern=${2:-.}
work=$(mktemp -d /tmp/stackpeak.XXXXXX)
mkdir "$work/bin" "$work/logs"
for image in vornet vornet_stack_image vornet_switch_image; do
    ln -s "$here/image_under_gdb.py" "$work/bin/$image"
done
export STACKPEAK_OUT=$work/peaks.jsonl
(cd "$build" && ctest -N -V -R "$pattern") | sed -n 's/.*Test command: //p' |
    grep -E "\"$build/(vornet|tests/system/vornet_(stack|switch)_image)\"" >"$work/commands"
run_one() {
    local line=$1 work=$2 build=$3 bin name
    name=$(echo "$line" | awk '{print $1}' | xargs -I{} basename {} .sh)_$(echo "$line" | md5sum | cut -c1-6)
    case "$line" in *tests/system/vornet_*) bin=$build/tests/system ;; *) bin=$build ;; esac
    line=$(echo "$line" | sed -E "s#\"$build/(tests/system/)?(vornet[a-z_]*)\"#$work/bin/\2#")
    (cd "$build" && STACKPEAK_BIN=$bin STACKPEAK_TEST=$name bash -c "$line") >"$work/logs/$name.log" 2>&1
    echo "$name $?"
}
export -f run_one
tr '\n' '\0' <"$work/commands" | xargs -0 -P 4 -I{} bash -c 'run_one "$1" "$2" "$3"' _ {} "$work" "$build"
python3 - "$STACKPEAK_OUT" <<'PY'
import collections, json, re, sys
rows = collections.defaultdict(lambda: {"peak": 0, "sizes": set(), "tests": set(), "deepest": None})
for line in open(sys.argv[1]):
    r = json.loads(line)
    name = re.sub(r"\((unsigned|void).*?\)( \[clone [^\]]*\])*|\(anonymous namespace\)::", "", r["task"])
    row = rows[(r["image"], name, r["size"])]
    row["tests"].add(r["test"])
    if r["peak"] >= row["peak"]:
        row["peak"], row["deepest"] = r["peak"], r.get("deepest")
print("%-20s %-42s %6s %6s %6s" % ("image", "task", "size", "peak", "left"))
for (image, name, size), row in sorted(rows.items()):
    left = size - row["peak"]
    print("%-20s %-42s %6d %6d %5d%s" % (image, name[:42], size, row["peak"], left,
                                         "  < a quarter" if left * 4 < size else ""))
    for d in (row["deepest"] or [])[:12]:
        print("%28s %s" % ("", d[:100]))
PY
echo "records and logs: $work"
