#!/usr/bin/env bash
# Makes the TLS material of the RPC tests in OUTDIR (skipped when OUTDIR already exists):
#   ca.pem                        the one trusted root
#   sync.pem, sync.key            server certificate for the name "sync"
#   other.pem, other.key          server certificate for localhost and 127.0.0.1 only, not "sync"
#   not_pem.txt                   a file that holds no certificate
# Written to a scratch folder first and moved into place whole, so parallel tests never see
# half-made files.
set -euo pipefail
out=${1:?usage: test_certs.sh OUTDIR}
# Absolute: the work below happens in the scratch folder.
case $out in /*) ;; *) out=$PWD/$out ;; esac
[ -d "$out" ] && exit 0
mkdir -p "$(dirname "$out")"
work=$(mktemp -d "$out.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

key ca.key
openssl req -x509 -new -key ca.key -sha256 -days 3650 -subj "/CN=Orvik test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out ca.pem 2>/dev/null

server_cert() {  # name, subjectAltName
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$1" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days 3650 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
server_cert sync "DNS:sync"
server_cert other "DNS:localhost,IP:127.0.0.1"
echo "this is not a certificate" > not_pem.txt
rm -f ca.key ca.srl

chmod 755 "$work"
mv -T "$work" "$out" 2>/dev/null || true  # another test made it first
