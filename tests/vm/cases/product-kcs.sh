# The product over the kernel's KCS driver, through our driver library and
# /dev/ipmi0: the BMC search against a healthy BMC, a completion-code failure
# with its retries, and the refusal of firmware 1.41 on an M4420 board.
set -eu

. /usr/lib/zv/case-lib.sh

[ "$ZV_HAVE_PRODUCT" = 1 ] && [ "$ZV_HAVE_GENRAW" = 1 ] || fail "product or driver library missing"
cd "$ZV_PRODUCT_DIR"
trap 'rm -f revive.cfg' EXIT

# run ARGS...: runs the product; its streams in /tmp/out and /tmp/err, status in $status.
run() {
	status=0
	./zerivod32 "$@" >/tmp/out 2>/tmp/err </dev/null || status=$?
}
expect_status() {
	[ "$status" = "$1" ] || { cat /tmp/out /tmp/err; fail "exit status $status, expected $1"; }
}

printf 'IPMICommandRetry=2\n' >revive.cfg

# A healthy BMC: the search goes through; the missing image then ends the run (43).
zv-host bmc-restart
run -e=0 -i=/nonexistent.img -f -debugmsg
expect_status 43
grep -q "^   slave addr = 0x20  netfcn+lun = 0x18  command = 0x01" /tmp/out || fail "no Get Device ID sent"
grep -q "^   Completion Code = 0x00" /tmp/out || fail "Get Device ID not answered"
grep -q "^   Retry [0-9]" /tmp/out && fail "a healthy BMC needed retries"
echo "BMC search through /dev/ipmi0: ok"

# Get Device ID refused every time: 1 + 2 attempts, a second's pause after each, then 262.
zv-host bmc-restart devid-refused.scenario
run -e=0 -i=/nonexistent.img -f -debugmsg
expect_status 6
[ "$(grep -c '^   Completion Code = 0xc0' /tmp/out)" = 3 ] || fail "not three attempts"
grep -q "^   Retry 1$" /tmp/out && grep -q "^   Retry 2$" /tmp/out || fail "retry lines missing"
grep -q "^   Retry 3$" /tmp/out && fail "a retry too many"
# The return-code lines end standard error; the first follows the search line.
tail -n 2 /tmp/err | tr '\n' '|' | grep -q "   Device Not Found|   Retry Limit Reached|$" ||
	fail "return-code lines: $(tail -n 2 /tmp/err)"
echo "completion-code failure with retries: ok"

# Firmware 1.41 on an M4420 board is refused with the two lines.
zv-host bmc-restart fw141-m4420.scenario
run -e=0 -i=/nonexistent.img -f
expect_status 6
grep -q "^   Orvane version 1.41 does not support firmware update via DOVURI utility,$" /tmp/err ||
	fail "first refusal line missing"
grep -q "^   please use CHIPBURN utility to update firmware.$" /tmp/err || fail "second refusal line missing"
echo "firmware 1.41 refused on M4420: ok"

zv-host bmc-restart
