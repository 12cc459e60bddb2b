#!/bin/sh
# The release binary is copied to other machines: it must need no dynamic
# loader and no shared library, whatever libstdc++ they have.
set -u
bin=$1
if readelf -lW "$bin" | grep -q 'Requesting program interpreter'; then
    echo "$bin asks for a dynamic loader" >&2
    exit 1
fi
if ! LC_ALL=C ldd "$bin" 2>&1 | grep -q 'not a dynamic executable'; then
    echo "ldd sees shared libraries in $bin:" >&2
    ldd "$bin" >&2
    exit 1
fi
echo "$bin is statically linked"
