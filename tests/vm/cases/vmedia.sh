# The simulated BMC's virtual media as the product will meet it, driven by
# raw requests through /dev/ipmi0: Update Firmware (USB), phase one attaches
# a FAT stick that fdisk lists and that mounts as vfat, the image goes on it
# as firmimg.d6, phase two detaches it, the status runs to 0xFF, and after a
# cold reset the BMC reports the version string of the image written.
# Needs the simulated BMC (run-guest --bmc simbmc).
set -eu

. /usr/lib/zv/case-lib.sh

# The BMC's version text: 0x08/0x01 with 0xAA 0x02 gives its length, then it.
version_text() {
	for byte in $(zv-ipmi-raw 08 01 aa 02 | cut -d' ' -f3-); do
		printf "\\$(printf %o "0x$byte")"
	done
}

# Polls Get Update Status (0x08/0x02) until its status byte is $2.
wait_status() {
	for _ in $(seq 100); do
		status=$(ipmi 08 02 "$1" | cut -d' ' -f1)
		[ "$status" = "$2" ] && return 0
		sleep 0.2
	done
	fail "update status stayed $status, expected $2"
}

version=3.45
old=$(version_text)
echo "running version: $old"
[ "$old" != "$version" ] || fail "BMC already runs $version"

fdisk_names >/tmp/before
handle=$(ipmi 08 01 03 00)
echo "update handle: $handle"
ipmi 08 04 "$handle" 00 >/dev/null
wait_status "$handle" 03
disk=$(wait_new_names /tmp/before 1)
echo "virtual stick: $disk"

mkdir /media/scrtch
mount "$disk" /media/scrtch
df -Th | grep "^$disk *vfat .* /media/scrtch\$" || fail "$disk not vfat on /media/scrtch"
# A BMC image: the version string follows three length-prefixed fields at
# offset 10 (two empty ones, then its own length 4).
{
	printf '\000\000\000\000\000\000\000\000\000\000\000\000\004%s' "$version"
	head -c 1048576 /dev/zero
} >/media/scrtch/firmimg.d6
umount /media/scrtch
rmdir /media/scrtch

ipmi 08 04 "$handle" 01 >/dev/null
wait_status "$handle" ff
fdisk_names | grep -q -x -F "$disk" && fail "$disk still listed after phase two"
echo "virtual stick detached, update done"

ipmi 06 02 >/dev/null
now=
for _ in $(seq 60); do
	sleep 1
	now=$(version_text 2>/dev/null) || true
	[ "$now" = "$version" ] && break
done
[ "$now" = "$version" ] || fail "BMC reports version '$now' after the reset, expected $version"
echo "BMC runs $now after the cold reset: ok"
