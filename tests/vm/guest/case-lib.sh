# Helpers for case scripts (POSIX sh, run by dash): . /usr/lib/zv/case-lib.sh

fail() {
	echo "FAIL: $*" >&2
	exit 1
}

# Block-device names on the lines of fdisk -l that the product reads: disks
# ("Disk /dev/sda: ...") and partitions ("/dev/sda1 ...").
fdisk_names() {
	/sbin/fdisk -l 2>/dev/null | sed -n -e 's/^Disk \(\/dev\/[^:]*\):.*/\1/p' \
		-e 's/^\(\/dev\/[^ ]*\) .*/\1/p'
}

# Names that fdisk -l lists now and the file $1 does not hold. (Busybox's
# grep -v -f drops every line when the pattern file is empty.)
fdisk_new_names() {
	fdisk_names | while read -r name; do
		grep -q -x -F "$name" "$1" || echo "$name"
	done
}

# Waits up to ten seconds until fdisk -l lists at least $2 names that the
# file $1 does not hold; prints them, one a line.
wait_new_names() {
	for _ in $(seq 100); do
		new=$(fdisk_new_names "$1")
		if [ "$(echo "$new" | grep -c .)" -ge "$2" ]; then
			echo "$new"
			return 0
		fi
		sleep 0.1
	done
	fail "fdisk -l did not list $2 new names besides $(tr '\n' ' ' <"$1")"
}

# ipmi NETFN CMD [DATA...] (hex): the response bytes after the completion
# code; fails on no answer or a non-zero completion code.
ipmi() {
	answer=$(zv-ipmi-raw "$@") || fail "no answer to $*"
	[ "${answer%% *}" = 00 ] || fail "completion code ${answer%% *} for $*"
	echo "${answer#00}" | sed 's/^ //'
}

# What a run of the product in $ZV_PRODUCT_DIR may have left behind: a mount
# on one of its mount points, a mount point it made, its read-back copy, its
# private directory, a loop device. Prints nothing when there is nothing.
product_leftovers() {
	grep scrtch /proc/self/mountinfo || true
	ls -d /media/scrtch /mnt/scrtch /tmp/scrtch "$ZV_PRODUCT_DIR/(copy)firmimg.d6" \
		/tmp/zerivod-run.* 2>/dev/null || true
	ls /sys/block/loop*/loop/backing_file 2>/dev/null || true
}

# Waits up to $3 tenths of a second for the file $2 to hold the text $1 while
# the process $pid runs.
wait_text() {
	for _ in $(seq "$3"); do
		grep -q -F "$1" "$2" && return 0
		kill -0 "$pid" 2>/dev/null || fail "the product ended before \"$1\""
		sleep 0.1
	done
	fail "no \"$1\" from the product"
}

# A BMC image of $1 KiB of zeros after its header, whose version string is $2
# (4.07 unless given): at offset 10 two empty length-prefixed fields, then the
# version string with its length in front.
bmc_image() {
	version=${2:-4.07}
	printf 'ZVIMAGE\000\000\000\000\000'
	# shellcheck disable=SC2059
	printf "\\$(printf '%03o' "${#version}")%s" "$version"
	head -c "$(($1 * 1024))" /dev/zero
}

# A BMC left with its stick attached is told to take it back (phase two) and
# given the time to do it (status 0x01 while it detaches) before it is replaced;
# one that refuses has its stick pulled out.
bmc_take_stick_back() {
	# A BMC still silent after its reset holds no stick since its phase two.
	answer=$(zv-ipmi-raw 08 01 aa 03) || return 0
	[ "${answer%% *}" = 00 ] || return 0
	handle=${answer#00 }
	[ "$handle" = 00 ] && return 0
	if [ "$(zv-ipmi-raw 08 04 "$handle" 01)" != 00 ]; then
		# (A BMC whose flash failed has no stick left to pull.)
		zv-host unplug-bmc-usb >/dev/null || true
		return 0
	fi
	for _ in $(seq 100); do
		case "$(zv-ipmi-raw 08 02 "$handle")" in
		"00 01"*) sleep 0.2 ;;
		*) return 0 ;;
		esac
	done
	fail "the BMC did not take its stick back"
}

# Writes the product's revive.cfg: the waits shortened and the read-back off,
# unless the lines $1 (with "\n" escapes) that follow say otherwise.
write_settings() {
	printf 'USBDeviceSearchingRetry=0\nImageTransferDelayTime=0\nFwRebootWaitingTime=60\nCopyBackAndCompareUSBImage=no\n%b' \
		"$1" >revive.cfg
}

# Starts the product in the background on /tmp/bmc.img (pid in $pid, streams in
# /tmp/out and /tmp/err) with the settings of write_settings "$1"; more options
# follow.
start_product() {
	write_settings "$1"
	shift
	./zerivod32 -e=0 -i=/tmp/bmc.img -f -debugmsg "$@" >/tmp/out 2>/tmp/err </dev/null &
	pid=$!
}

# A fresh simulated BMC: the boot's scenario, plus the scenario line $1 if any.
bmc_restart_with() {
	if [ -n "$1" ]; then
		# Split into words on purpose: the runner joins them again.
		# shellcheck disable=SC2086
		zv-host bmc-restart-with $1 >/dev/null
	else
		zv-host bmc-restart >/dev/null
	fi
}

# The EXIT trap of a case that runs the product with start_product: a product
# still running is woken if held and stopped, its streams are shown when the
# case failed, its files go and the BMC is restarted with the boot's scenario.
end_product_case() {
	rc=$?
	set +e
	[ -n "${pid:-}" ] && kill -CONT "$pid" 2>/dev/null && kill "$pid" 2>/dev/null && wait "$pid"
	[ "$rc" = 0 ] || cat /tmp/out /tmp/err
	rm -f revive.cfg /tmp/bmc.img /tmp/out /tmp/err /tmp/update.log
	zv-host bmc-restart >/dev/null
	return "$rc"
}
