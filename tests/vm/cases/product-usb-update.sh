# A whole virtual-USB update of the BMC firmware by the product: the simulated
# BMC attaches its stick on phase one, the product finds it with the real
# fdisk, mounts it, writes the image, reads it back, unmounts it and cleans
# up, and after phase two, the status poll and the cold reset the BMC runs the
# image's version.
set -eu

. /usr/lib/zv/case-lib.sh

[ "$ZV_HAVE_PRODUCT" = 1 ] && [ "$ZV_HAVE_GENRAW" = 1 ] || fail "product or driver library missing"
cd "$ZV_PRODUCT_DIR"
trap 'rm -f revive.cfg /tmp/bmc.img' EXIT

bmc_image 256 3.20 >/tmp/bmc.img
# The fixed pauses shortened where the configuration file allows it; the image read back.
write_settings 'CopyBackAndCompareUSBImage=yes\n'

zv-host bmc-restart
media_existed=0
[ -d /media ] && media_existed=1
status=0
./zerivod32 -e=0 -i=/tmp/bmc.img -f -l=/tmp/update.log >/tmp/out 2>/tmp/err </dev/null || status=$?
# Shows the product's streams when a check fails.
trap 'rc=$?; rm -f revive.cfg /tmp/bmc.img; [ "$rc" = 0 ] || cat /tmp/out /tmp/err' EXIT
[ "$status" = 0 ] || fail "exit status $status"
tail -n 1 /tmp/err | grep -q "^   Firmware Update Successfully$" || fail "no success line"
grep -q "Uploading Firmware Image OK!" /tmp/out || fail "no upload line"
grep -q "Comparing Firmware Image ... OK" /tmp/out || fail "read-back not compared"
grep -q "   Image Version: 3.20 $" /tmp/out || fail "image version line missing"
grep -q "^   BMC Firmware Version: 3.20 $" /tmp/out || fail "BMC version line missing"
grep -q "Mount /dev/sd[a-z]* /media/scrtch OK" /tmp/update.log || fail "the product did not mount the stick itself"
echo "update ran: ok"

# Nothing is left behind: no mount, no mount point, no read-back copy.
grep -q scrtch /proc/mounts && fail "still mounted"
[ -e /media/scrtch ] && fail "/media/scrtch left behind"
[ "$media_existed" = 1 ] || [ ! -e /media ] || fail "/media left behind"
[ -e "(copy)firmimg.d6" ] && fail "read-back copy left behind"
echo "clean afterwards: ok"
