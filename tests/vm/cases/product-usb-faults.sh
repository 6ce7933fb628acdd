# The product against a BMC whose virtual media misbehaves: a stick that never
# comes and two sticks at once end in "Detect Virtual USB Device Failed" (277,
# exit 21) with nothing mounted; a stick with a partition table is mounted by
# its partition and the update completes.
set -eu

. /usr/lib/zv/case-lib.sh

[ "$ZV_HAVE_PRODUCT" = 1 ] && [ "$ZV_HAVE_GENRAW" = 1 ] || fail "product or driver library missing"
cd "$ZV_PRODUCT_DIR"
trap 'rc=$?; rm -f revive.cfg /tmp/bmc.img; [ "$rc" = 0 ] || cat /tmp/out /tmp/err; zv-host bmc-restart >/dev/null' EXIT

{
	printf 'ZVIMAGE\000\000\000\000\000\0044.01'
	head -c 65536 /dev/zero
} >/tmp/bmc.img
printf 'USBDeviceSearchingRetry=0\nImageTransferDelayTime=0\nFwRebootWaitingTime=60\n' >revive.cfg

run_update() {
	status=0
	./zerivod32 -e=0 -i=/tmp/bmc.img -f -debugmsg >/tmp/out 2>/tmp/err </dev/null || status=$?
}

# A BMC left with its stick attached is told to take it back (phase two) and
# given the time to do it (status 0x01 while it detaches) before it is replaced.
detach_left_over() {
	handle=$(ipmi 08 01 aa 03)
	[ "$handle" = 00 ] && return 0
	ipmi 08 04 "$handle" 01 >/dev/null
	for _ in $(seq 100); do
		[ "$(ipmi 08 02 "$handle" | cut -d' ' -f1)" = 01 ] || return 0
		sleep 0.2
	done
	fail "the BMC did not take its stick back"
}

for fault in never double; do
	zv-host bmc-restart "media-$fault.scenario"
	run_update
	[ "$status" = 21 ] || fail "media $fault: exit status $status, expected 21"
	grep -q "^   USB Device is not found$" /tmp/err || fail "media $fault: no not-found line"
	tail -n 2 /tmp/err | tr '\n' '|' | grep -q "^   Detect Virtual USB Device Failed|   Retry Limit Reached|$" ||
		fail "media $fault: return-code lines"
	grep -q scrtch /proc/mounts && fail "media $fault: something is mounted"
	detach_left_over
	echo "media $fault: refused, nothing mounted: ok"
done
grep -q "Find more than one disks after Phase One: /dev/sd[a-z]*, /dev/sd[a-z]*" /tmp/out ||
	fail "two sticks not named"

zv-host bmc-restart media-partitioned.scenario
run_update
[ "$status" = 0 ] || fail "media partitioned: exit status $status"
grep -q "Mount /dev/sd[a-z]*1 /media/scrtch OK" /tmp/out || fail "not mounted by its partition"
grep -q "   BMC Firmware Version: 4.01 $" /tmp/out || fail "new version not reported"
grep -q scrtch /proc/mounts && fail "still mounted"
echo "media partitioned: updated through the partition: ok"
