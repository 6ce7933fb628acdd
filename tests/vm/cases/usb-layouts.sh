# The stick layouts the product must tell apart, as the real fdisk, mount and
# df show them: a partitioned stick (disk line and partition line), a bare
# FAT stick (disk line only), a blank stick that does not mount, and two
# sticks at once.
set -eu
. /usr/lib/zv/case-lib.sh

fdisk_names >/tmp/before

zv-host plug-usb part1 32 part
new=$(wait_new_names /tmp/before 2)
echo "partitioned stick: $new"
disk=$(echo "$new" | head -1)
[ "$(echo "$new" | sed -n 2p)" = "${disk}1" ] || fail "expected ${disk} and ${disk}1, got $new"
/sbin/fdisk -l "$disk" | grep "^${disk}1 " || fail "no partition line for ${disk}1"
mkdir -p /mnt/scrtch
mount "${disk}1" /mnt/scrtch
df -Th | grep -q "^${disk}1 *vfat .* /mnt/scrtch\$" || fail "${disk}1 not vfat on /mnt/scrtch"
umount /mnt/scrtch
zv-host unplug-usb part1

zv-host plug-usb blank1 16 blank
new=$(wait_new_names /tmp/before 1)
echo "blank stick: $new"
if mount "$new" /mnt/scrtch 2>/tmp/mount-err; then
	fail "a blank stick mounted"
fi
echo "blank stick refused: $(cat /tmp/mount-err)"
zv-host unplug-usb blank1

fdisk_names >/tmp/before
zv-host plug-usb two1 16 fat
zv-host plug-usb two2 16 fat
new=$(wait_new_names /tmp/before 2)
echo "two sticks: $new"
[ "$(echo "$new" | grep -c '^/dev/sd[a-z]*$')" -eq 2 ] || fail "expected two disks, got $new"
zv-host unplug-usb two1
zv-host unplug-usb two2
rmdir /mnt/scrtch
echo "usb layouts: ok"
