# The product's virtual-USB update stopped by a signal at each stage: while it
# waits for the BMC's stick, while it copies the image onto it, while it reads
# it back, while it follows the flash and while it waits for the BMC after the
# reset. Each run ends with 128 + the signal's number and one line naming the
# signal, the last step answered and what the BMC was last asked to do; the
# stick is unmounted, the mount point and the read-back copy are gone.
set -eu

. /usr/lib/zv/case-lib.sh

[ "$ZV_HAVE_PRODUCT" = 1 ] && [ "$ZV_HAVE_GENRAW" = 1 ] || fail "product or driver library missing"
cd "$ZV_PRODUCT_DIR"
pid=
trap end_product_case EXIT

# stage|the BMC's scenario line (none: healthy)|image KiB|revive.cfg besides the shortened waits|the text that shows the stage|
#   signal|exit status|what the line says the BMC was last asked
while IFS='|' read -r stage scenario kib config text signal expected aftermath; do
	bmc_restart_with "$scenario"
	bmc_image "$kib" >/tmp/bmc.img
	rm -f /tmp/update.log
	start_product "$config" -l=/tmp/update.log
	wait_text "$text" /tmp/out 1200
	# Held still, so that the signal surely comes within the stage.
	kill -STOP "$pid"
	kill "-$signal" "$pid"
	kill -CONT "$pid"
	status=0
	wait "$pid" || status=$?
	pid=
	[ "$status" = "$expected" ] || fail "$stage: exit status $status, expected $expected"
	line=$(tail -n 1 /tmp/err)
	echo "$line" | grep -q "^   Interrupted by SIG$signal after .*: $aftermath" ||
		fail "$stage: last line \"$line\""
	grep -q -F "$line" /tmp/update.log || fail "$stage: the line is not in the log"
	left=$(product_leftovers)
	[ -z "$left" ] || fail "$stage: left behind: $left"
	bmc_take_stick_back
	echo "$stage: exit $status, nothing left behind: ok"
done <<'CASES'
waiting for the stick|media never|64|USBDeviceSearchingRetry=30\n|   Detecting USB Device|TERM|143|phase one was requested
copying||16384||Copy file status: 0 %|INT|130|phase one was requested
reading back||16384|CopyBackAndCompareUSBImage=yes\n|(Read Back) Copy|HUP|129|phase one was requested
following the flash|status usb-phase2 0x01:0 0x02:30@60 0xFF:100|64||Programming 30 %|INT|130|phase two was requested
waiting after the reset|cold-reset-silence 60|64|FwRebootWaitingTime=120\n|Checking new firmware version ...|TERM|143|the BMC was asked to reset
CASES
