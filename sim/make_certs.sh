#!/usr/bin/env bash
# Makes the test CA and the emulator's server certificate:
#   make_certs.sh <out-dir>  ->  ca.pem, ca-key.pem, server.pem, server-key.pem
# The server certificate names every loopback address the tests use, so a
# client that verifies host names accepts it when given -cacert ca.pem.
set -euo pipefail
out="$1"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

san="DNS:localhost,IP:::1"
for i in $(seq 1 254); do san="$san,IP:127.0.0.$i"; done

openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 \
  -subj "/CN=cvupgrade test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/ca-key.pem" -out "$work/ca.pem" 2>/dev/null

openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=localhost" \
  -keyout "$work/server-key.pem" -out "$work/server.csr" 2>/dev/null

cat > "$work/server.ext" <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=$san
EXT

openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" \
  -CAcreateserial -days 3650 -sha256 -extfile "$work/server.ext" \
  -out "$work/server.pem" 2>/dev/null

chmod 600 "$work/ca-key.pem" "$work/server-key.pem"
# Move into place last so that an interrupted run never leaves a partial set.
mv "$work/ca-key.pem" "$work/server-key.pem" "$work/server.pem" "$out/"
mv "$work/ca.pem" "$out/"
