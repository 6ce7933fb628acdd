# The whole USB update by the product against the simulated BMC, run after run, each with a fresh
# BMC: the product's wall time and peak resident size (bench_run_measured) and, with TALLY=1,
# the sleeps it asked for and the programs it ran (bench_time_tally.so preloaded). Prints one
# line a run for vm_bench.py. Set by vm_bench.py: RUNS, UPDATE_MIB (image sizes), UPDATE_SCENARIO, TALLY.
set -eu

. /usr/lib/zv/case-lib.sh

[ "$ZV_HAVE_PRODUCT" = 1 ] && [ "$ZV_HAVE_GENRAW" = 1 ] || fail "product or driver library missing"
cd "$ZV_PRODUCT_DIR"
trap 'rm -f revive.cfg /tmp/zv-bench.img /tmp/zv-bench-out /tmp/zv-bench-err /tmp/zv-bench-measured /tmp/zv-bench-tally' EXIT

# The settings of the product's own USB update case: no extra device search, no transfer pauses.
write_settings 'CopyBackAndCompareUSBImage=yes\n'
echo "settings: $(tr '\n' ' ' <revive.cfg)"

preload=
[ "$TALLY" = 1 ] && preload=/usr/local/lib/bench_time_tally.so
for mib in $UPDATE_MIB; do
	# A BMC image of version 3.20, as in the USB update case, then MIB MiB.
	bmc_image $((mib * 1024)) 3.20 >/tmp/zv-bench.img
	run=1
	while [ "$run" -le "$RUNS" ]; do
		zv-host bmc-restart "$UPDATE_SCENARIO" >/dev/null
		rm -f /tmp/zv-bench-tally
		status=0
		LD_PRELOAD=$preload ZV_TIME_TALLY=/tmp/zv-bench-tally \
			bench_run_measured /tmp/zv-bench-measured ./zerivod32 -e=0 -i=/tmp/zv-bench.img -f \
			>/tmp/zv-bench-out 2>/tmp/zv-bench-err </dev/null || status=$?
		if [ "$status" != 0 ] || ! tail -n 1 /tmp/zv-bench-err | grep -q "Firmware Update Successfully"; then
			cat /tmp/zv-bench-out /tmp/zv-bench-err
			fail "update of $mib MiB, run $run: exit status $status"
		fi
		tally=
		[ "$TALLY" = 1 ] && tally=$(tr '\n' ' ' </tmp/zv-bench-tally)
		echo "update $mib MiB run $run: $(cat /tmp/zv-bench-measured) $tally"
		run=$((run + 1))
	done
done

# Where the time outside the pauses goes under emulation: the programs the update runs (df -Th
# four times, /sbin/fdisk -l twice, mount and umount once each), each timed alone here.
if [ "$TALLY" = 1 ]; then
	for program in "/usr/bin/df -Th" "/sbin/fdisk -l"; do
		run=1
		while [ "$run" -le 5 ]; do
			# shellcheck disable=SC2086
			bench_run_measured /tmp/zv-bench-measured $program >/dev/null 2>&1
			echo "alone $program run $run: $(cat /tmp/zv-bench-measured)"
			run=$((run + 1))
		done
	done
fi
