#!/bin/sh
# Makes the local shop's throwaway keys in DIR, once: a CA, a server certificate for 127.0.0.1
# signed by it, and a minisign key pair for update packages (the public key file also as one
# line of Base64, the form the launcher's build setting takes).
set -eu
dir=${1:?usage: init-keys.sh DIR}
[ -s "$dir/update.pub.b64" ] && exit 0
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Tolvara Forge local shop CA" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
rm -f update.key update.pub
minisign -G -W -p update.pub -s update.key >/dev/null
base64 -w0 update.pub > update.pub.b64.tmp
mv update.pub.b64.tmp update.pub.b64
