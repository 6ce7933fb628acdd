# The product on a host set against it, with a BMC stick that drops what was
# written. Before the run: a foreign FAT stick, there before phase one, mounted
# on /srv/scrtch; a tmpfs whose source name forges a df line for that stick on
# /tmp/scrtch; /media/scrtch a symbolic link to another directory and
# /mnt/scrtch a file. The product must leave every foreign thing alone and
# mount the BMC's stick itself on /tmp/scrtch (nosuid, nodev, noexec). Once
# the image is written, the runner changes its bytes in the stick's disk image
# behind the guest's back: the read-back, which must read the stick and not
# the guest's memory of the file, fails the comparison; the second attempt
# writes the image again and the update completes.
set -eu

. /usr/lib/zv/case-lib.sh

[ "$ZV_HAVE_PRODUCT" = 1 ] && [ "$ZV_HAVE_GENRAW" = 1 ] || fail "product or driver library missing"
cd "$ZV_PRODUCT_DIR"

cleanup() {
	rc=$?
	set +e
	[ "$rc" = 0 ] || cat /tmp/out /tmp/err 2>/dev/null
	[ -n "${pid:-}" ] && kill "$pid" 2>/dev/null && wait "$pid"
	for dir in /tmp/scrtch /tmp/zvforge /srv/scrtch; do
		grep -q " $dir " /proc/self/mountinfo && umount "$dir"
	done
	zv-host unplug-usb foreign >/dev/null 2>&1
	rm -rf /srv/scrtch /tmp/scrtch /tmp/zvforge /root/victim /media/scrtch /mnt/scrtch \
		revive.cfg /tmp/bmc.img /tmp/out /tmp/err /tmp/before
	return "$rc"
}
trap cleanup EXIT

# What must not change: the mount table's mount points, types and sources,
# the foreign files and links, and no file of the product's left anywhere.
state() {
	awk '{ for (i = 7; $i != "-"; i++); print $5, $(i + 1), $(i + 2) }' /proc/self/mountinfo | sort
	ls -la /media /mnt /srv/scrtch /tmp/scrtch /root/victim | grep -v ' \.\.$'
	readlink /media/scrtch
	cat /srv/scrtch/keep /tmp/scrtch/keep /root/victim/keep /mnt/scrtch
	ls -d /tmp/zerivod-run.* "(copy)firmimg.d6" 2>/dev/null || true
}

zv-host bmc-restart
# A BMC image of version 4.07 with a marker the runner finds on the stick.
{
	bmc_image 1
	printf 'ZV-READ-BACK-MARKER'
	head -c 65536 /dev/zero
} >/tmp/bmc.img
write_settings 'ImageTransferDelayTime=5\nCopyBackAndCompareUSBImage=yes\n'

fdisk_names >/tmp/before
zv-host plug-usb foreign 16 fat
foreign=$(wait_new_names /tmp/before 1)
mkdir -p /srv/scrtch /tmp/scrtch /tmp/zvforge /root/victim /media /mnt
mount -t vfat "$foreign" /srv/scrtch
echo "foreign stick's file" >/srv/scrtch/keep
echo "a directory of root's" >/tmp/scrtch/keep
mount -t tmpfs "$foreign vfat 16M 0 16M 0% /tmp/scrtch" /tmp/zvforge
df -Th | grep -q "^$foreign vfat .* /tmp/scrtch tmpfs" || fail "no forged df line"
echo "victim's file" >/root/victim/keep
ln -s /root/victim /media/scrtch
echo "a file of root's" >/mnt/scrtch
before=$(state)

./zerivod32 -e=0 -i=/tmp/bmc.img -f -debugmsg >/tmp/out 2>/tmp/err </dev/null &
pid=$!
wait_text "Wait 5 seconds for image transfer to complete." /tmp/out 1200
mount=$(grep " /tmp/scrtch vfat " /proc/mounts) || fail "the stick is not mounted on /tmp/scrtch"
# The stick's files are root's alone, whatever umask the caller had.
for option in nosuid nodev noexec fmask=0077 dmask=0077; do
	echo "$mount" | cut -d' ' -f4 | tr ',' '\n' | grep -q -x "$option" ||
		fail "mounted without $option: $mount"
done
echo "mounted nosuid,nodev,noexec,umask=077: $mount"
zv-host spoil-bmc-usb ZV-READ-BACK-MARKER
status=0
wait "$pid" || status=$?
pid=

[ "$status" = 0 ] || fail "exit status $status"
tail -n 1 /tmp/err | grep -q "^   Firmware Update Successfully$" || fail "no success line"
grep "Comparing Firmware Image ... \|Uploading Firmware Image ... retry" /tmp/out >/tmp/before
printf '   Comparing Firmware Image ... failed\n   Uploading Firmware Image ... retry 1\n   Comparing Firmware Image ... OK\n' |
	diff - /tmp/before || fail "the read-back did not catch the stick that dropped the write"
grep -q "^   BMC Firmware Version: 4.07 $" /tmp/out || fail "new version not reported"
grep -q "Mount ${mount%% *} /tmp/scrtch OK" /tmp/out || fail "the stick was not mounted by the product"
for refusal in "$foreign is a device that was there before phase one, not the BMC's stick" \
	"The mount table has no vfat of $foreign on /tmp/scrtch" \
	"/media/scrtch is a symbolic link, not used" "/mnt/scrtch is not a directory, not used"; do
	grep -q -F "$refusal" /tmp/out || fail "no \"$refusal\""
done
echo "read-back caught the dropped write, the second attempt passed: ok"

after=$(state)
if [ "$after" != "$before" ]; then
	printf '%s\n' "$before" >/tmp/before
	printf '%s\n' "$after" | diff /tmp/before - || true
	fail "foreign mounts or files changed, or something was left behind"
fi
echo "nothing foreign touched, nothing left behind: ok"
