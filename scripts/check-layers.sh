#!/usr/bin/env bash
# The layer check: reads the layers from the README (the numbered lines of its
# "Layers" section, lowest first) and the build's link graph (link-graph.txt,
# written by cmake/LinkGraph.cmake from the targets' link libraries), and
# fails on any link that goes up a layer, across one layer between folders,
# or closes a cycle, naming each. A line's items are target names or folders
# (ending in "/": every target defined there or below; the deepest folder
# named wins). Targets defined in a tests/, fuzz/ or bench/ folder, and the
# top-level toolkit targets, may link anything.
#
# It fails, too, on a folder of two layers: a folder that defines targets of
# two layers, or whose sources (from the graph's "source" lines) a target of
# another layer compiles. A source belongs to the deepest folder that defines
# a target; a subfolder that defines its own library is a folder of its own.
#
# It then reads the #include lines of the sources beside the README (what a
# link cannot show: a header-only interface read from a folder above) and
# fails on a header included from a higher layer's folder, naming both. A
# file belongs to the deepest folder that defines a target (at the highest
# layer of that folder's targets); an included name is looked up by its last
# path parts among the headers outside tests/, fuzz/ and bench/ (at the lowest
# layer of the folders holding one); a name that one of the including file's
# own top folder holds at its layer or below, or that no folder of ours holds,
# is not checked.
# Files in tests/, fuzz/ and bench/ folders may include anything of ours but
# an internal header: a header in an internal/ folder (the parts of a library
# that its face hides) may be included only from the folder that holds that
# internal/ folder, its tests among them. A relative name ("../a/b.h") is
# read from the including file's folder, any other by its last path parts;
# a name that matches a header outside internal/ as well is not checked.
#
#   check-layers.sh README.md build/link-graph.txt
#   check-layers.sh --self-test
set -euo pipefail

# What both checks read first: the README's layers (title[n]; named[target]
# and prefix[folder/] give a layer) and the folder of each target (dir[t]),
# with the layer of a target (layerOf), a folder's top (top) and whether a
# folder or file may link and include anything (exempt).
readLayers='
    function top(folder,   parts) { split(folder, parts, "/"); return parts[1] }
    function exempt(path) { return path == "." || path ~ /(^|\/)(tests|fuzz|bench)(\/|$)/ }
    function layerOf(t,   folder, best, bestLen, p) {
        if (t in named) return named[t]
        folder = dir[t] "/"; best = 0; bestLen = 0
        for (p in prefix)
            if (index(folder, p) == 1 && length(p) > bestLen) { best = prefix[p]; bestLen = length(p) }
        return best
    }
    FNR == 1 { file++ }
    file == 1 && /^## / { inLayers = ($0 ~ /^## Layers[[:space:]]*$/); next }
    file == 1 && inLayers && /^[0-9]+\. / {
        nlayers++
        line = $0; sub(/^[0-9]+\. /, "", line)
        t = line; sub(/:.*/, "", t); title[nlayers] = t
        while (match(line, /`[^`]+`/)) {
            item = substr(line, RSTART + 1, RLENGTH - 2); line = substr(line, RSTART + RLENGTH)
            if (item ~ /\/$/) prefix[item] = nlayers; else named[item] = nlayers
        }
        next
    }
    # The deepest folder that defines a target and holds path ("" if none).
    function home(path,   best, bestLen, d) {
        best = ""; bestLen = -1
        for (d in isDir)
            if (index(path, d "/") == 1 && length(d) > bestLen) { best = d; bestLen = length(d) }
        return best
    }
    file == 2 && $1 == "target" { dir[$2] = $4; targets[++ntargets] = $2; if ($4 != ".") isDir[$4] = 1 }
    file == 2 && $1 == "source" { srcTarget[++nsources] = $2; f = $0; sub(/^source [^ ]+ /, "", f); srcFile[nsources] = f }
'

check() {
    local readme=$1 graph=$2 status=0
    [ -r "$readme" ] || { echo "check-layers: cannot read $readme" >&2; return 2; }
    [ -r "$graph" ] || { echo "check-layers: cannot read $graph (configure the build first)" >&2; return 2; }
    awk "$readLayers"'
    function describe(t) { return t " (layer " layer[t] ": " title[layer[t]] ")" }
    function holds(d, t, f,   k) {
        if (!(d in nlayersIn)) { folders[++nfolders] = d; nlayersIn[d] = 0 }
        for (k = 1; k <= nlayersIn[d]; k++) if (layerIn[d, k] == layer[t]) return
        layerIn[d, ++nlayersIn[d]] = layer[t]
        witness[d, nlayersIn[d]] = t " (layer " layer[t] ": " title[layer[t]] (f == "" ? "" : "; compiles " f) ")"
    }
    function visit(t,   i, i2, u, k, first, n, path) {
        state[t] = 1; stack[++depth] = t
        for (i = 1; i <= nout[t]; i++) {
            u = out[t, i]
            if (state[u] == 1) {
                # The cycle is the stack from u up; named from its smallest
                # member so that one cycle reads the same however it is met.
                for (k = depth; stack[k] != u; k--) ;
                n = depth - k + 1; first = k
                for (i2 = k; i2 <= depth; i2++) if (stack[i2] < stack[first]) first = i2
                path = stack[first]
                for (i2 = 1; i2 <= n; i2++) path = path " -> " stack[k + (first - k + i2) % n]
                problems[++nproblems] = "cycle: " path
            } else if (state[u] == 0) visit(u)
        }
        depth--; state[t] = 2
    }
    file == 2 && $1 == "link" { from[++nlinks] = $2; to[nlinks] = $3; next }
    END {
        if (nlayers == 0) { print "check-layers: no numbered lines in the README'"'"'s Layers section"; exit 2 }
        for (i = 1; i <= ntargets; i++) {
            t = targets[i]
            if (exempt(dir[t])) continue
            checked[t] = 1; layer[t] = layerOf(t)
            if (layer[t] == 0) problems[++nproblems] = "no layer: " t " (defined in " dir[t] "/)"
            else nchecked++
        }
        for (i = 1; i <= nlinks; i++) {
            a = from[i]; b = to[i]
            if (!(a in checked) || !(b in checked) || layer[a] == 0 || layer[b] == 0) continue
            out[a, ++nout[a]] = b
            if (layer[b] > layer[a])
                problems[++nproblems] = "upward link: " describe(a) " -> " describe(b)
            else if (layer[b] == layer[a] && top(dir[a]) != top(dir[b]))
                problems[++nproblems] = "link within one layer between folders: " describe(a) " -> " describe(b)
        }
        # Each folder: the layers of the targets it defines and of the
        # targets that compile its sources, each with its first witness.
        for (i = 1; i <= ntargets; i++) {
            t = targets[i]
            if ((t in checked) && layer[t] != 0) holds(dir[t], t, "")
        }
        for (i = 1; i <= nsources; i++) {
            t = srcTarget[i]
            if (!(t in checked) || layer[t] == 0 || exempt(srcFile[i])) continue
            h = home(srcFile[i])
            if (h != "" && !exempt(h)) holds(h, t, srcFile[i])
        }
        for (i = 1; i <= nfolders; i++) {
            d = folders[i]
            if (nlayersIn[d] < 2) continue
            text = ""
            for (k = 1; k <= nlayersIn[d]; k++)
                text = text (k == 1 ? "" : ", ") witness[d, k]
            problems[++nproblems] = "folder of two layers: " d "/ holds " text
        }
        for (i = 1; i <= ntargets; i++)
            if ((targets[i] in checked) && state[targets[i]] == 0) visit(targets[i])
        if (nproblems > 0) {
            for (i = 1; i <= nproblems; i++) print problems[i]
            print nproblems " layer problem(s)"
            exit 1
        }
        print "layers: " nchecked " targets on " nlayers " layers; every link goes down, no cycle, every folder one layer"
    }' "$readme" "$graph" || status=$?
    check_includes "$readme" "$graph" || { [ "$status" != 0 ] || status=1; }
    return "$status"
}

# The include check over the sources beside the README (see the top).
check_includes() {
    local readme=$1 graph=$2 root list
    root=$(cd "$(dirname "$readme")" && pwd)
    list=$(mktemp)
    (cd "$root" && find . \( -name .git -o -name 'build' -o -name 'build-*' \) -prune -o \
        \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) -type f -print) | sed 's|^\./||' | sort > "$list"
    awk -v root="$root" "$readLayers"'
    # The deepest folder of a target with a layer that holds path.
    function layerHome(path,   best, bestLen, d) {
        best = ""; bestLen = -1
        for (d in low)
            if (index(path, d "/") == 1 && length(d) > bestLen) { best = d; bestLen = length(d) }
        return best
    }
    # path with "." and ".." folded away.
    function fold(path,   parts, n, k, m, kept, out) {
        n = split(path, parts, "/"); m = 0
        for (k = 1; k <= n; k++) {
            if (parts[k] == "." || parts[k] == "") continue
            if (parts[k] == "..") { if (m > 0) m--; continue }
            kept[++m] = parts[k]
        }
        out = ""
        for (k = 1; k <= m; k++) out = out (k > 1 ? "/" : "") kept[k]
        return out
    }
    # The folder that holds the internal/ folder a header lies in, with a
    # trailing "/" ("" for one at the top); "-" when it lies in none.
    function internalOwner(path,   p, i) {
        p = "/" path; i = index(p, "/internal/")
        return i == 0 ? "-" : substr(p, 2, i - 1)
    }
    function checkInternal(f, fdir, name,   n, c, cand, owner, allInternal, first) {
        if (name ~ /^\.\.?\//) {
            cand[1] = fold((fdir == "" ? "" : fdir "/") name)
            if (!(cand[1] in isFile)) return
            n = 1
        } else {
            if (!(name in byTail)) return
            n = split(substr(byTail[name], 2), cand, SUBSEP)
        }
        allInternal = 1; first = ""
        for (c = 1; c <= n; c++) {
            owner = internalOwner(cand[c])
            if (owner == "-") { allInternal = 0; break }
            if (index(f, owner) == 1) return
            if (first == "") first = cand[c]
        }
        if (allInternal && first != "")
            problems[++nproblems] = "internal include: " f " -> " first " (internal to " internalOwner(first) ")"
    }
    file == 3 { files[++nfiles] = $0; isFile[$0] = 1; next }
    END {
        # Each target folder: the lowest and the highest layer of its targets.
        for (t in dir) {
            d = dir[t]
            if (exempt(d)) continue
            l = layerOf(t)
            if (l == 0) continue
            if (!(d in low) || l < low[d]) low[d] = l
            if (!(d in high) || l > high[d]) high[d] = l
        }
        # Every header under each tail of its path ("b.h", "a/b.h", ...).
        for (i = 1; i <= nfiles; i++) {
            f = files[i]; fileHome[f] = layerHome(f)
            if (f !~ /\.(h|hpp)$/) continue
            n = split(f, parts, "/"); tail = parts[n]
            for (k = n - 1; k >= 0; k--) {
                byTail[tail] = byTail[tail] SUBSEP f
                if (k > 0) tail = parts[k] "/" tail
            }
        }
        for (i = 1; i <= nfiles; i++) {
            f = files[i]; h = fileHome[f]
            layered = (h != "" && !exempt(f))
            if (layered) nread++
            fdir = f; if (!sub(/\/[^\/]*$/, "", fdir)) fdir = ""
            while ((getline line < (root "/" f)) > 0) {
                if (line !~ /^[ \t]*#[ \t]*include[ \t]*["<]/) continue
                name = line; sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", name); sub(/[">].*/, "", name)
                checkInternal(f, fdir, name)
                if (!layered || !(name in byTail)) continue
                n = split(substr(byTail[name], 2), found, SUBSEP)
                lowest = 0; own = 0; where = ""
                for (c = 1; c <= n; c++) {
                    ch = fileHome[found[c]]
                    if (exempt(found[c]) || ch == "") continue
                    if (top(ch) == top(h) && low[ch] <= high[h]) { own = 1; break }
                    if (lowest == 0 || low[ch] < lowest) { lowest = low[ch]; where = found[c] }
                }
                if (!own && lowest > high[h])
                    problems[++nproblems] = "upward include: " f " (layer " high[h] ": " title[high[h]] ") -> " where " (layer " lowest ": " title[lowest] ")"
            }
            close(root "/" f)
        }
        if (nproblems > 0) {
            for (i = 1; i <= nproblems; i++) print problems[i]
            print nproblems " include problem(s)"
            exit 1
        }
        print "includes: " nread " files read; none includes a header of a higher layer or another folder'"'"'s internal one"
    }' "$readme" "$graph" "$list" || { local status=$?; rm -f "$list"; return "$status"; }
    rm -f "$list"
}

self_test() {
    local folder failures=0 output
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' RETURN
    cat > "$folder/README.md" <<'EOF'
# Fake

## Layers

1. bottom: `base`, `kit/`, `app/core/`
2. middle: `mid`, `kitx`
3. top: `app`

## Other
1. not a layer: `app`
EOF
    cat > "$folder/good.txt" <<'EOF'
target base STATIC_LIBRARY base
target kitA STATIC_LIBRARY kit/a
target kitB STATIC_LIBRARY kit/b
target mid STATIC_LIBRARY mid
target app EXECUTABLE app
target app_tests EXECUTABLE app/tests
target app_bench EXECUTABLE bench/app
target core STATIC_LIBRARY app/core
link kitA kitB
link mid base
link mid kitA
link app mid
link app core
link app_tests app
link app_bench app
source base base/b.cpp
source mid mid/m.cpp
source core app/core/c.cpp
source app app/main.cpp
source app_tests app/tests/t.cpp
source app_tests base/b.cpp
EOF
    cp "$folder/good.txt" "$folder/bad.txt"
    cat >> "$folder/bad.txt" <<'EOF'
target stray STATIC_LIBRARY stray
link base mid
link kitB kitA
link mid app
target kitx STATIC_LIBRARY kit/b
source kitA app/stray.cpp
EOF
    # Sources: includes that go down, within a folder, to a name of the
    # including folder's own, or from a test.
    # A subfolder with a library of its own (app/core/) is a folder of its
    # own layer: its names are not the top folder's.
    mkdir -p "$folder/base" "$folder/kit/a" "$folder/kit/b" "$folder/mid" "$folder/app/tests" "$folder/app/core"
    printf '#pragma once\n' > "$folder/base/b.h"
    printf '#pragma once\n' > "$folder/base/common.h"
    printf '#pragma once\n' > "$folder/app/common.h"
    printf '#include "kit/b/kb.h"\n' > "$folder/kit/a/ka.h"
    printf '#pragma once\n' > "$folder/kit/b/kb.h"
    printf '#include "b.h"\n#include <vector>\n' > "$folder/mid/m.h"
    printf '#include "m.h"\n' > "$folder/app/a.h"
    printf '#include "common.h"\n' > "$folder/base/b.cpp"
    printf '#include "a.h"\n' > "$folder/app/tests/t.cpp"
    printf '#include "b.h"\n' > "$folder/app/core/c.h"
    printf '#include "c.h"\n#include "common.h"\n' > "$folder/app/main.cpp"
    # An internal header, included from its own folder and that folder's tests.
    mkdir -p "$folder/kit/a/internal" "$folder/kit/a/tests"
    printf '#pragma once\n' > "$folder/kit/a/internal/secret.h"
    printf '#include "internal/secret.h"\n' > "$folder/kit/a/ka.cpp"
    printf '#include "secret.h"\n#include "../internal/secret.h"\n' > "$folder/kit/a/tests/kt.cpp"
    if ! output=$(check "$folder/README.md" "$folder/good.txt"); then
        echo "self-test: a graph that keeps its layers failed:"; echo "$output"; failures=1
    fi
    # Includes from a folder above.
    printf '#include "a.h"\n' > "$folder/base/up.cpp"
    printf '#  include <app/a.h>\n' > "$folder/mid/m.cpp"
    printf '#include "a.h"\n' > "$folder/app/core/c.cpp"
    # Internal headers included from elsewhere: a relative name, and a test
    # of another folder.
    printf '#include "../kit/a/internal/secret.h"\n' > "$folder/mid/m2.cpp"
    printf '#include "secret.h"\n' > "$folder/app/tests/t2.cpp"
    if output=$(check "$folder/README.md" "$folder/bad.txt"); then
        echo "self-test: a graph with upward links, cycles and folders of two layers passed"; failures=1
    fi
    for expected in \
        "upward link: base (layer 1: bottom) -> mid (layer 2: middle)" \
        "upward link: mid (layer 2: middle) -> app (layer 3: top)" \
        "no layer: stray (defined in stray/)" \
        "cycle: kitA -> kitB -> kitA" \
        "cycle: base -> mid -> base" \
        "upward include: base/up.cpp (layer 1: bottom) -> app/a.h (layer 3: top)" \
        "upward include: mid/m.cpp (layer 2: middle) -> app/a.h (layer 3: top)" \
        "upward include: app/core/c.cpp (layer 1: bottom) -> app/a.h (layer 3: top)" \
        "folder of two layers: kit/b/ holds kitB (layer 1: bottom), kitx (layer 2: middle)" \
        "folder of two layers: app/ holds app (layer 3: top), kitA (layer 1: bottom; compiles app/stray.cpp)" \
        "internal include: mid/m2.cpp -> kit/a/internal/secret.h (internal to kit/a/)" \
        "internal include: app/tests/t2.cpp -> kit/a/internal/secret.h (internal to kit/a/)" \
        "5 include problem(s)"; do
        if ! grep -qF -- "$expected" <<<"$output"; then
            echo "self-test: missing \"$expected\" in:"; echo "$output"; failures=1
        fi
    done
    [ "$failures" = 0 ] && echo "self-test: passed"
    return "$failures"
}

if [ "${1:-}" = "--self-test" ]; then
    self_test
else
    here=$(cd "$(dirname "$0")/.." && pwd)
    check "${1:-$here/README.md}" "${2:-$here/build/link-graph.txt}"
fi
