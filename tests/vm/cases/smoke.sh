# Smoke test of the virtual server: the real programs are the ones that run,
# the KCS interface reaches the BMC, and a USB stick plugged by the host is
# listed by fdisk, mounts as vfat and shows in df -Th.
set -eu
. /usr/lib/zv/case-lib.sh

# Debian's programs, not busybox applets, whichever way they are reached.
[ "$(readlink /bin/sh)" = dash ] || fail "/bin/sh is not dash"
for cmd in "df" "/bin/df" "mkdir" "/bin/mkdir" "rm" "/bin/rm" "rmdir" "/bin/rmdir"; do
	$cmd --version | grep -q "GNU coreutils" || fail "$cmd is not coreutils"
done
for cmd in "mount" "/bin/mount" "umount" "/bin/umount" "/sbin/fdisk"; do
	$cmd --version | grep -q "util-linux" || fail "$cmd is not util-linux"
done
# What a command given to the shell runs, as in the case scripts.
sh -c 'df --version' | grep -q "GNU coreutils" || fail "sh -c df is not coreutils"
echo "real programs: ok"

# KCS: Get Device ID (netfn App 0x06, cmd 0x01) answered with completion code 0.
[ -c /dev/ipmi0 ] || fail "no /dev/ipmi0"
echo "Get Device ID: $(ipmi 06 01)"

# A stick with a FAT file system on the whole disk.
fdisk_names >/tmp/before
zv-host plug-usb stick1 64 fat
disk=$(wait_new_names /tmp/before 1)
echo "new disk: $disk at $(cut -d' ' -f1 /proc/uptime) s uptime"
/sbin/fdisk -l "$disk" | head -3

mkdir /media/scrtch
mount "$disk" /media/scrtch
df -Th | tee /tmp/df.txt
grep -q "^$disk  *vfat .* /media/scrtch\$" /tmp/df.txt || fail "df -Th does not show $disk as vfat on /media/scrtch"
echo "firmware" >/media/scrtch/firmimg.d6
umount /media/scrtch
rmdir /media/scrtch
zv-host unplug-usb stick1
for _ in $(seq 50); do
	[ -e "$disk" ] || break
	sleep 0.1
done
[ ! -e "$disk" ] || fail "$disk still there after unplug"
echo "usb stick: ok"
