#!/bin/sh
# Starts the local shop in the background, waits until it answers, runs the launcher against it
# and stops the shop when the launcher exits. Used by `make run`.
#   run-with-shop.sh BUILD KEYS DATA LAUNCHER [LAUNCHER ARGS...]
# Extra shop switches can be given in LOCAL_SHOP_ARGS (e.g. "--update-version 0.3.0").
set -eu
build=${1:?usage: run-with-shop.sh BUILD KEYS DATA LAUNCHER}
keys=${2:?usage: run-with-shop.sh BUILD KEYS DATA LAUNCHER}
data=${3:?usage: run-with-shop.sh BUILD KEYS DATA LAUNCHER}
launcher=${4:?usage: run-with-shop.sh BUILD KEYS DATA LAUNCHER}
shift 4

shop="$build/tools/local-shop/local-shop"
[ -x "$shop" ] || { echo "run-with-shop: $shop is missing; build first" >&2; exit 1; }
[ -x "$launcher" ] || { echo "run-with-shop: $launcher is missing; build first" >&2; exit 1; }

mkdir -p "$data"
log="$data/local-shop.log"
ready="$data/ready.port"
rm -f "$ready"

# shellcheck disable=SC2086
"$shop" --keys "$keys" --data "$data" --ready-file "$ready" ${LOCAL_SHOP_ARGS:-} >"$log" 2>&1 &
shop_pid=$!

stop_shop() {
  if kill -0 "$shop_pid" 2>/dev/null; then
    kill -TERM "$shop_pid" 2>/dev/null || true
    wait "$shop_pid" 2>/dev/null || true
  fi
}
trap stop_shop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "run-with-shop: starting the local shop (the first start builds the games, about a minute)..."
waited=0
while [ ! -s "$ready" ]; do
  if ! kill -0 "$shop_pid" 2>/dev/null; then
    echo "run-with-shop: the local shop did not start:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  if [ "$waited" -ge 600 ]; then
    echo "run-with-shop: the local shop did not get ready within 5 minutes; see $log" >&2
    exit 1
  fi
  sleep 0.5
  waited=$((waited + 1))
done
grep -v -e ' -> [0-9]*$' "$log" || true
echo "run-with-shop: shop log in $log"

status=0
"$launcher" "$@" || status=$?
exit "$status"
