# The remote update over KCS: the product stores the URI of an image that the
# host publishes on a loopback web server; the simulated BMC fetches it,
# checks its header and flashes it, and after the cold reset and the wait for
# the BMC it runs the version in that header.
set -eu

. /usr/lib/zv/case-lib.sh

[ "$ZV_HAVE_PRODUCT" = 1 ] && [ "$ZV_HAVE_GENRAW" = 1 ] || fail "product or driver library missing"
cd "$ZV_PRODUCT_DIR"
trap 'rm -f revive.cfg' EXIT
printf 'FwRebootWaitingTime=60\n' >revive.cfg

zv-host bmc-restart
uri=$(zv-host serve-image bmc-3.30.qrv 3.30)
before=$(ipmi 08 01 aa 02)
status=0
./zerivod32 -e=0 -uri="$uri" -f >/tmp/out 2>/tmp/err </dev/null || status=$?
# Shows the product's streams when a check fails.
trap 'rc=$?; rm -f revive.cfg /tmp/lines; [ "$rc" = 0 ] || cat /tmp/out /tmp/err' EXIT
[ "$status" = 0 ] || fail "exit status $status"
tail -n 1 /tmp/err | grep -q "^   Firmware Update Successfully$" || fail "no success line"
tr '\r' '\n' </tmp/out >/tmp/lines
grep -q "^   Firmware Update Status: Completed" /tmp/lines || fail "no completion"
grep -q "^   Reset BMC" /tmp/lines || fail "no reset"
# The wait after the reset reads the new version back.
grep -q "^   BMC Firmware Version: 3.30 $" /tmp/lines || fail "version not read back"
echo "update ran: ok"

# The version text (length, then the characters) before and after: 2.10, then 3.30.
[ "$before" = "04 32 2e 31 30" ] || fail "version before: $before"
after=$(ipmi 08 01 aa 02)
[ "$after" = "04 33 2e 33 30" ] || fail "version after: $after"
echo "BMC runs the fetched image's version: ok"
