#!/bin/sh
# Lays out the release as scripts/package does, signed with a key pair made
# here for the test (never a release key): package_with_test_key.sh TOP DIR.
# DIR receives test-signing.pem and test-signing.hex (the public point, x then y).
set -eu
top=$1 dir=$2
mkdir -p "$dir"
openssl ecparam -name prime256v1 -genkey -noout -out "$dir/test-signing.pem"
openssl pkey -in "$dir/test-signing.pem" -pubout -outform DER | tail -c 64 | od -An -v -tx1 | tr -d ' \n' >"$dir/test-signing.hex"
TALONIX_SIGNING_KEY="$dir/test-signing.pem" exec "$top/scripts/package" --no-build
