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
