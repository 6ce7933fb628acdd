# The product's virtual-USB update against a world that fails, one case per
# way: the BMC refuses or never answers the update request, refuses phase one,
# or the status while its stick comes; the stick never comes, two come, it
# holds no file system, it is too small for the image, it is pulled out in the
# middle of the copy; the BMC refuses phase two, reports a failed flash, stays
# silent after its reset, or comes back running other bytes than were
# written. Each case ends with its own exit status and last lines, and leaves
# nothing of the product's behind. A stick with a partition table is mounted by
# its partition and the update completes.
set -eu

. /usr/lib/zv/case-lib.sh

[ "$ZV_HAVE_PRODUCT" = 1 ] && [ "$ZV_HAVE_GENRAW" = 1 ] || fail "product or driver library missing"
cd "$ZV_PRODUCT_DIR"
pid=
trap end_product_case EXIT

# What the world does while the product runs.
during_run() {
	case "$1" in
	"") ;;
	unplug)
		# Frozen in the middle of the copy, so that the stick is surely
		# pulled out from under it.
		wait_text "Copy file status: 0 %" /tmp/out 1200
		kill -STOP "$pid"
		zv-host unplug-bmc-usb
		kill -CONT "$pid"
		;;
	spoil)
		# The written image's version changed on the stick while the
		# product waits for the transfer: the BMC flashes other bytes.
		wait_text "Wait 5 seconds for image transfer to complete." /tmp/out 1200
		zv-host spoil-bmc-usb 4.07 >/dev/null
		;;
	*) fail "unknown action $1" ;;
	esac
}

# name|the BMC's scenario line (none: healthy)|image KiB|revive.cfg besides the shortened waits|during the run|exit status|
#   last two lines of standard error, joined by "~"|a text it shows on either stream
while IFS='|' read -r name scenario kib config action expected last shown; do
	bmc_restart_with "$scenario"
	bmc_image "$kib" >/tmp/bmc.img
	start_product "$config"
	during_run "$action"
	status=0
	wait "$pid" || status=$?
	pid=
	[ "$status" = "$expected" ] || fail "$name: exit status $status, expected $expected"
	ending=$(tail -n 2 /tmp/err | tr '\n' '~')
	[ "$ending" = "$last~" ] || fail "$name: standard error ends \"$ending\""
	[ -z "$shown" ] || cat /tmp/out /tmp/err | grep -q -F "$shown" || fail "$name: no \"$shown\""
	left=$(product_leftovers)
	[ -z "$left" ] || fail "$name: left behind: $left"
	bmc_take_stick_back
	echo "$name: exit $status, \"${last##*~   }\", nothing left behind: ok"
done <<'CASES'
stick never attached|media never|64|||21|   Detect Virtual USB Device Failed~   Retry Limit Reached|Cannot find any new device after Phase One
two sticks|media double|64|||21|   Detect Virtual USB Device Failed~   Retry Limit Reached|Find more than one disks after Phase One: /dev/sd
stick without a file system|media blank|64|||21|   Detect Virtual USB Device Failed~   Retry Limit Reached|
stick too small for the image|media normal 2|3072|||22|   Uploading Firmware Image Failed!~   Failed to Copy Firmware Image File to USB|
stick pulled out during the copy||16384||unplug|22|   Uploading Firmware Image Failed!~   Failed to Copy Firmware Image File to USB|
update request refused|cc 0x08 0x01 0xC0 0|64|IPMICommandRetry=0\n||33|   Update Firmware Failed~   Retry Limit Reached|
update request unanswered|no-answer 0x08 0x01 0|64|IPMICommandRetry=0\n||33|   Update Firmware Failed~   Retry Limit Reached|
phase one refused|cc 0x08 0x04 0xC0 0|64|IPMICommandRetry=0\n||24|   Firmware Update Phase 1 Failed~   Retry Limit Reached|
status refused while the stick comes|cc 0x08 0x02 0xC0 0|64|IPMICommandRetry=0\n||34|   Get Update Status Failed~   Retry Limit Reached|
phase two refused|cc 0x08 0x04 0xC0 0 after 1|64|||25|   Firmware Update Phase 2 Failed~   Retry Limit Reached|
failed flash|status usb-phase2 0x01:0 0x02:30 0x80|64|||20|~   Firmware Update Failed|
silent after the reset|cold-reset-silence 600|64|FwRebootWaitingTime=20\n||28|   Get Firmware Version Failed~   Timeout Limit Reached|
other bytes flashed||64|ImageTransferDelayTime=5\n|spoil|28|   Get Firmware Version Failed~   Timeout Limit Reached|   Versions are different! 
stick with a partition table|media partitioned|64|||0|~   Firmware Update Successfully|   BMC Firmware Version: 4.07
CASES

grep -q "Mount /dev/sd[a-z]*1 /media/scrtch OK" /tmp/out || fail "partitioned: not mounted by its partition"
