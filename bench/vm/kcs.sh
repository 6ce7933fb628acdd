# Get Device ID over KCS: the product's path against a bare ioctl loop (bench_kcs_requests), from
# the product's directory so its driver library is found. Set by vm_bench.py: KCS_ROUNDS,
# KCS_PER_ROUND.
set -eu

. /usr/lib/zv/case-lib.sh

[ "$ZV_HAVE_PRODUCT" = 1 ] && [ "$ZV_HAVE_GENRAW" = 1 ] || fail "product or driver library missing"
cd "$ZV_PRODUCT_DIR"
zv-host bmc-restart >/dev/null
bench_kcs_requests "$KCS_ROUNDS" "$KCS_PER_ROUND"
