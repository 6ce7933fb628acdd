# On a FAT stick hot-plugged into the test server: the image copy against dd (the image in
# memory, as the update holds it in local storage) and the read-back comparison against cmp,
# each printing its figures. Set by vm_bench.py: RUNS, COPY_MIB, READ_BACK_MIB (empty: skipped),
# STRACE (1: one copy of 64 MiB by each side under strace -c afterwards).
set -eu

. /usr/lib/zv/case-lib.sh

mount_point=/mnt/zv-bench
source_dir=/tmp/zv-bench-source
fdisk_names >/tmp/zv-bench-before
# The largest read-back needs two files of its size; a little more for FAT's own blocks.
largest=64
for mib in $COPY_MIB $READ_BACK_MIB; do
	[ "$mib" -gt "$largest" ] && largest=$mib
done
zv-host plug-usb zvbench $((2 * largest + 64)) fat >/dev/null
trap 'cd /; umount "$mount_point" 2>/dev/null; rmdir "$mount_point"; rm -rf "$source_dir";
	zv-host unplug-usb zvbench >/dev/null' EXIT
device=$(wait_new_names /tmp/zv-bench-before 1)
mkdir -p "$mount_point" "$source_dir"
mount -t vfat "$device" "$mount_point"
echo "stick $device, $(grep " $mount_point " /proc/mounts | cut -d' ' -f3,4)"

if [ -n "$COPY_MIB" ]; then
	# shellcheck disable=SC2086
	bench_image_copy --source-dir="$source_dir" "$RUNS" "$mount_point" $COPY_MIB
fi
if [ -n "$READ_BACK_MIB" ]; then
	# shellcheck disable=SC2086
	bench_read_back "$RUNS" "$mount_point" $READ_BACK_MIB
fi
if [ "$STRACE" = 1 ]; then
	echo "--- strace -c: the program's copy of 64 MiB (after writing its source in 1 MiB writes)"
	strace -c -f bench_image_copy --source-dir="$source_dir" --once 64 "$mount_point" 2>&1 |
		head -n 16
	echo "--- strace -c: dd bs=1M conv=fsync of the same 64 MiB"
	head -c $((64 * 1048576)) /dev/zero >"$source_dir/dd-source"
	strace -c dd if="$source_dir/dd-source" of="$mount_point/dd-target" bs=1M conv=fsync 2>&1 |
		grep -v records | head -n 16
	rm -f "$source_dir/dd-source" "$mount_point"/*
fi
